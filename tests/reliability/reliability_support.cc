#include "reliability_support.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/exports.h"
#include "platform/fault_env.h"
#include "platform/text_stores.h"
#include "scratch_folder.h"
#include "updates/catalogue_row.h"
#include "updates/durable_files.h"
#include "updates/journal.h"

namespace morv::reliability {
namespace {

int counter = 0;

// Lists directories without the lock file.
class WithoutLockFile : public platform::EnvWrapper {
 public:
  explicit WithoutLockFile(platform::Env& target) : EnvWrapper(target) {}
  Status ListDirectory(const std::string& directory,
                       std::vector<platform::DirEntry>* entries) override {
    MORV_RETURN_IF_ERROR(target().ListDirectory(directory, entries));
    entries->erase(std::remove_if(entries->begin(), entries->end(),
                                  [](const platform::DirEntry& e) {
                                    return platform::EqualsIgnoreCase(e.name, kLockFileName);
                                  }),
                   entries->end());
    return Status::OK();
  }
};

}  // namespace

// Tables a translation of the run writes: compared by structure only.
std::set<std::string> TranslatedTables(int first_update) {
  std::set<std::string> out;
  for (const CatalogueRow& row : UpdateCatalogue()) {
    if (row.number < first_update || row.translation_form == TranslationForm::None) continue;
    out.insert(row.tables.begin(), row.tables.end());
  }
  return out;
}

Status StampWithoutLock(platform::Env& env, const std::string& root, mkinstall::TreeStamp* stamp) {
  WithoutLockFile without(env);
  return mkinstall::StampTree(without, root, stamp);
}

Status MakeInstallation(e2e::PrivateRegistryEnv& env, const std::string& name,
                        const std::string& version, int claims, Installation* out,
                        const std::string& missing_clone) {
  out->version = version;
  const std::string root = e2e::ScratchRoot(name);
  out->scratch = root;
  mkinstall::InstallOptions options;
  options.root = root + "inst";
  options.version = version;
  options.claims = claims;
  options.seed = 11;
  MORV_RETURN_IF_ERROR(mkinstall::WriteInstallation(env, options, &out->summary));
  MORV_RETURN_IF_ERROR(mkinstall::WriteRegistrySettings(env, out->summary.layout));
  if (!missing_clone.empty())
    MORV_RETURN_IF_ERROR(env.RemoveFile(out->layout().clone_root + missing_clone));
  out->pristine = root + "pristine\\";
  MORV_RETURN_IF_ERROR(mkinstall::CopyTree(env, out->layout().root, out->pristine));
  out->before_data = root + "before\\";
  MORV_RETURN_IF_ERROR(mkinstall::CopyTree(env, out->layout().data, out->before_data));
  MORV_RETURN_IF_ERROR(StampWithoutLock(env, out->layout().data, &out->data_stamp));
  out->reference_rc = e2e::CallUpdate(env, version, &out->reference_error);
  return Reset(env, *out);
}

Status Reset(platform::Env& env, const Installation& inst) {
  testing::RemoveTree(env, inst.layout().root);
  return mkinstall::CopyTree(env, inst.pristine, inst.layout().root);
}

Status MoveInstallation(e2e::PrivateRegistryEnv& env, const std::string& root, Installation* inst) {
  inst->summary.layout = mkinstall::InstallLayout::For(root);
  MORV_RETURN_IF_ERROR(mkinstall::WriteRegistrySettings(env, inst->summary.layout));
  return Reset(env, *inst);
}

std::vector<std::string> OutcomeProblems(platform::Env& env, const Installation& inst, int rc,
                                         const std::string& error) {
  std::vector<std::string> problems;
  const mkinstall::InstallLayout& l = inst.layout();
  if (rc != inst.reference_rc || error != inst.reference_error)
    problems.push_back("the call gave " + std::to_string(rc) + " \"" + error + "\", not " +
                       std::to_string(inst.reference_rc) + " \"" + inst.reference_error + "\"");
  if (inst.reference_rc == 0) {
    for (const auto& p : e2e::FinalStructureProblems(env, l.data)) problems.push_back(p);
    for (const auto& p : e2e::IndexProblems(env, l.data)) problems.push_back(p);
    for (const auto& p : e2e::RecordProblems(env, inst.before_data, l.data,
                                             TranslatedTables(inst.summary.first_update)))
      problems.push_back(p);
  } else {
    mkinstall::TreeStamp now;
    Status s = StampWithoutLock(env, l.data, &now);
    if (!s.ok()) problems.push_back(s.ToString());
    for (const auto& p : mkinstall::TreeDifferences(inst.data_stamp, now))
      problems.push_back(p + " differs from before the call");
  }
  if (env.FileExists(l.install + "update\\backup\\" + kJournalName))
    problems.push_back("the journal is left");
  if (env.FileExists(l.data + kRunMarkerName)) problems.push_back("the run marker is left");
  return problems;
}

std::string ChildPath() {
#ifdef MORV_WINE_BUILD
  return testing::WithDriveLetter(MORV_RELIABILITY_CHILD);
#else
  return MORV_RELIABILITY_CHILD;
#endif
}

Status StartChild(const Installation& inst, const ChildOptions& options,
                  std::unique_ptr<platform::ChildProcess>* child, std::string* result_file) {
  const mkinstall::InstallLayout& l = inst.layout();
  *result_file = inst.scratch + "child-result-" + std::to_string(++counter) + ".txt";
  (void)platform::DefaultEnv().RemoveFile(*result_file);
  std::vector<std::string> argv = {ChildPath(),  "--server", l.server,    "--install",
                                   l.install,    "--data",   l.data,      "--version",
                                   inst.version, "--result", *result_file};
  if (options.which != 0) {
    argv.push_back("--export");
    argv.push_back(std::to_string(options.which));
  }
  if (options.kill_at != 0) {
    argv.push_back("--kill-at");
    argv.push_back(std::to_string(options.kill_at));
  }
  if (!options.trace.empty()) {
    argv.push_back("--trace");
    argv.push_back(options.trace);
  }
  if (!options.power_cut.empty()) {
    argv.push_back("--power-cut");
    argv.push_back(options.power_cut);
    argv.push_back(options.plan);
  }
  if (!options.ignore_flush.empty()) {
    argv.push_back("--ignore-flush");
    argv.push_back(options.ignore_flush);
  }
  if (!options.ready.empty()) {
    argv.push_back("--hold");
    argv.push_back(options.ready);
    argv.push_back(options.go);
  }
  return platform::StartProcess(argv, child);
}

Status FinishChild(std::unique_ptr<platform::ChildProcess>& child, const std::string& result_file,
                   ChildResult* result) {
  ChildResult& r = *result;
  r = ChildResult();
  MORV_RETURN_IF_ERROR(child->Wait(&r.exit_code));
  std::string text;
  if (!ReadSmallFile(platform::DefaultEnv(), result_file, 1 << 20, &text).ok()) return Status::OK();
  (void)platform::DefaultEnv().RemoveFile(result_file);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  if (lines.size() < 3) return Status::OK();
  r.finished = true;
  r.rc = std::atoi(lines[0].c_str());
  r.error = lines[1];
  r.calls = std::strtoull(lines[2].c_str(), nullptr, 10);
  return Status::OK();
}

Status RunChild(const Installation& inst, const ChildOptions& options, ChildResult* result) {
  std::unique_ptr<platform::ChildProcess> child;
  std::string file;
  MORV_RETURN_IF_ERROR(StartChild(inst, options, &child, &file));
  return FinishChild(child, file, result);
}

Status ReadTrace(const std::string& file, std::vector<TracedCall>* trace) {
  std::vector<TracedCall>& out = *trace;
  out.clear();
  std::string text;
  MORV_RETURN_IF_ERROR(ReadSmallFile(platform::DefaultEnv(), file, 64 << 20, &text));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos) continue;
    out.push_back({std::strtoull(line.c_str(), nullptr, 10), line.substr(t1 + 1, t2 - t1 - 1),
                   line.substr(t2 + 1)});
  }
  return Status::OK();
}

Status ChildTrace(platform::Env& env, const Installation& inst, std::vector<TracedCall>* trace) {
  const std::string file = inst.scratch + "trace.txt";
  ChildResult whole;
  MORV_RETURN_IF_ERROR(RunChild(inst, {0, file}, &whole));
  if (!whole.finished) return Status::Internal(ChildPath(), "the traced call did not finish");
  MORV_RETURN_IF_ERROR(ReadTrace(file, trace));
  return Reset(env, inst);
}

std::vector<uint64_t> KillPoints(const std::vector<TracedCall>& trace, size_t spread,
                                 bool every_kind_thrice) {
  std::set<uint64_t> points;
  std::map<std::string, std::vector<uint64_t>> by_op;
  for (const TracedCall& c : trace) by_op[c.op].push_back(c.n);
  for (const auto& [op, ns] : by_op) {
    points.insert(ns[ns.size() / 2]);
    if (!every_kind_thrice) continue;
    points.insert(ns.front());
    points.insert(ns.back());
  }
  for (size_t i = 1; i <= spread && !trace.empty(); ++i)
    points.insert(trace[(trace.size() - 1) * i / (spread + 1)].n);
  return {points.begin(), points.end()};
}

std::vector<uint64_t> Thin(const std::vector<uint64_t>& points, size_t budget) {
  if (points.size() <= budget || budget < 2) return points;
  std::vector<uint64_t> out;
  for (size_t i = 0; i < budget; ++i) out.push_back(points[(points.size() - 1) * i / (budget - 1)]);
  return out;
}

}  // namespace morv::reliability

namespace morv::reliability {
namespace {

bool Leftovers(platform::Env& env, const Installation& inst) {
  const mkinstall::InstallLayout& l = inst.layout();
  return env.FileExists(l.install + "update\\backup\\" + kJournalName) ||
         env.FileExists(l.data + kRunMarkerName);
}

}  // namespace

FillsUpOnCopyBack::FillsUpOnCopyBack(platform::Env& target, std::string data)
    : FaultEnv(target), data_(std::move(data)) {
  set_fault_code(Status::Code::kNoSpace);
  set_partial_effects(true);
}

Status FillsUpOnCopyBack::ReplaceFile(const std::string& from, const std::string& to) {
  Status s = FaultEnv::ReplaceFile(from, to);
  if (s.ok() && !full_ && to.rfind(data_, 0) == 0 && to.find(".dbf") != std::string::npos) {
    full_ = true;
    SetPathFilter(data_);
    FailNth(1, platform::kFaultCopy | platform::kFaultWrite | platform::kFaultReplace,
            /*persistent=*/true);
  }
  return s;
}

Status TraceInProcess(e2e::PrivateRegistryEnv& env, const Installation& inst, uint32_t mask,
                      std::vector<TracedCall>* trace) {
  trace->clear();
  MORV_RETURN_IF_ERROR(Reset(env, inst));
  platform::FaultEnv fe(env);
  fe.set_call_observer([&](uint64_t n, uint32_t op, const std::string& path) {
    trace->push_back({n, platform::FaultOpName(op), path});
  });
  fe.FailNth(0, mask);
  std::string error;
  (void)e2e::CallUpdate(fe, inst.version, &error);
  return Reset(env, inst);
}

SweepResult Sweep(e2e::PrivateRegistryEnv& env, const Installation& inst,
                  const SweepOptions& options) {
  SweepResult result;
  std::vector<TracedCall> trace;
  Status s = TraceInProcess(env, inst, options.mask, &trace);
  if (!s.ok()) {
    result.problems.push_back(s.ToString());
    return result;
  }
  result.calls = trace.size();
  std::vector<uint64_t> points = options.points;
  if (points.empty())
    for (uint64_t n = 1; n <= trace.size(); ++n) points.push_back(n);
  for (uint64_t n : points) {
    s = Reset(env, inst);
    if (!s.ok()) {
      result.problems.push_back(s.ToString());
      return result;
    }
    platform::FaultEnv fe(env);
    fe.set_fault_code(options.code);
    fe.set_partial_effects(options.partial);
    std::string fired;
    fe.set_fault_action([&](uint32_t op, const std::string& path) {
      fired = std::string(platform::FaultOpName(op)) + " " + path;
    });
    fe.FailNth(n, options.mask);
    std::string error;
    const int rc = e2e::CallUpdate(fe, inst.version, &error);
    if (fe.faults_fired() == 0) continue;  // past the end of the call
    ++result.runs;
    const std::string where = "fault " + std::to_string(n) + " (" + fired + "): ";
    std::vector<std::string> problems;
    if (rc == 0) {
      ++result.succeeded;
      if (inst.reference_rc != 0) problems.push_back("succeeded where the reference fails");
    } else {
      ++result.failed;
      if (error.empty()) problems.push_back("failed without a message");
    }
    const bool kept = error.find("\r\n") != std::string::npos;
    if (kept || Leftovers(env, inst)) {
      // The next call mends what this one could not.
      if (kept) ++result.kept;
      std::string next_error;
      const int next = e2e::CallUpdate(env, inst.version, &next_error);
      for (const std::string& p : OutcomeProblems(env, inst, next, next_error))
        problems.push_back("after the next call: " + p);
    } else if (rc == 0) {
      for (const std::string& p :
           OutcomeProblems(env, inst, inst.reference_rc, inst.reference_error))
        problems.push_back(p);
    } else {
      mkinstall::TreeStamp now;
      s = StampWithoutLock(env, inst.layout().data, &now);
      if (!s.ok()) problems.push_back(s.ToString());
      for (const auto& p : mkinstall::TreeDifferences(inst.data_stamp, now))
        problems.push_back(p + " differs from before the call (" + error + ")");
    }
    for (const std::string& p : problems) result.problems.push_back(where + p);
  }
  return result;
}

}  // namespace morv::reliability
