// reliability_child: one call of an export (UpdateDatabaseStructures unless
// --export says another) in a process of its own, for the tests that kill a
// call or run two at once. The registry
// settings come from the command line (so that tests running side by side,
// also under Wine, never share them); the call's result goes to a file.
//
//   reliability_child --server S --install I --data D --version V --result F
//                     [--export N] [--kill-at N] [--trace F] [--hold READY GO]
//                     [--power-cut data|folders PLAN [--ignore-flush TEXT]]
//
// --export N calls export N (host/exports.h Export; the version is the
// parameter text of UpdateDatabaseStructures only).
// --kill-at N ends the process at once (platform::KillThisProcess) on entry
// to its N-th file operation, counted over every kind the Env has.
// --power-cut keeps FaultEnv's power-cut model ("data": only unflushed file
// data is lost; "folders": unflushed folder entries too) and, at the kill
// point, writes what a power failure would leave to PLAN before it ends
// (the test applies it once the process is gone). --ignore-flush
// [sync:|syncdir:|replace:]TEXT: such flushes (SyncFile, SyncDirectory,
// ReplaceFile; all three without a kind) of paths that contain TEXT are not
// counted as durable.
// --trace writes "N<TAB>operation<TAB>path" for every operation.
// --hold creates READY once the call holds the data directory's lock, then
// waits until GO exists before it goes on.
// The result file: the export's result, MORV_ERR and the operation count,
// one per line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "platform/ascii.h"
#include "platform/env.h"
#include "platform/fault_env.h"
#include "platform/memory_registry_env.h"
#include "platform/process.h"

namespace {

using namespace morv;

// The three settings of the application's registry key, from arguments.
class ArgumentRegistryEnv : public platform::MemoryRegistryEnv {
 public:
  ArgumentRegistryEnv(platform::Env& target, const std::string& server, const std::string& install,
                      const std::string& data)
      : MemoryRegistryEnv(target) {
    const char* key = "Software\\Vestholm\\Tavik32\\General";
    (void)RegistryWriteString(key, "ServerDirectory", server);
    (void)RegistryWriteString(key, "InstallDirectory", install);
    (void)RegistryWriteString(key, "DataDirectory", data);
  }
};

// Signals READY once the lock file is held, then waits for GO.
class HoldEnv : public platform::EnvWrapper {
 public:
  HoldEnv(platform::Env& target, std::string ready, std::string go)
      : EnvWrapper(target), ready_(std::move(ready)), go_(std::move(go)) {}
  Status OpenLockFile(const std::string& path, std::unique_ptr<platform::File>* file) override {
    Status s = target().OpenLockFile(path, file);
    if (!s.ok() || ready_.empty()) return s;
    std::unique_ptr<platform::File> f;
    platform::Env& env = platform::DefaultEnv();
    if (env.OpenFile(ready_, platform::OpenMode::kCreate, platform::Share::kAll, &f).ok())
      (void)f->Close();
    for (int i = 0; i < 6000 && !env.FileExists(go_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s;
  }

 private:
  std::string ready_, go_;
};

void WriteText(const std::string& path, const std::string& text) {
  std::unique_ptr<platform::File> f;
  if (!platform::DefaultEnv()
           .OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f)
           .ok())
    return;
  (void)f->Write(0, text.data(), text.size());
  (void)f->Close();
}

}  // namespace

int main(int argc, char** argv) {
  std::string server, install, data, version, result, trace, ready, go, plan, ignore_flush;
  platform::PowerCut power_cut = platform::PowerCut::kOff;
  uint64_t kill_at = 0;
  int which = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--server")
      server = next();
    else if (a == "--install")
      install = next();
    else if (a == "--data")
      data = next();
    else if (a == "--version")
      version = next();
    else if (a == "--result")
      result = next();
    else if (a == "--trace")
      trace = next();
    else if (a == "--export")
      which = std::atoi(next().c_str());
    else if (a == "--kill-at")
      kill_at = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--power-cut") {
      const std::string model = next();
      power_cut =
          model == "data" ? platform::PowerCut::kFileData : platform::PowerCut::kFilesAndFolders;
      plan = next();
    } else if (a == "--ignore-flush")
      ignore_flush = next();
    else if (a == "--hold") {
      ready = next();
      go = next();
    } else {
      std::fprintf(stderr, "reliability_child: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  ArgumentRegistryEnv registry(platform::DefaultEnv(), server, install, data);
  HoldEnv hold(registry, ready, go);
  platform::FaultOptions options;
  options.power_cut = power_cut;
  platform::FaultEnv counted(hold, options);
  if (!ignore_flush.empty()) {
    // "[sync|syncdir|replace]:TEXT" or "TEXT" for all three.
    uint32_t ops = platform::kFaultSync | platform::kFaultSyncDirectory | platform::kFaultReplace;
    const size_t colon = ignore_flush.find(':');
    if (colon != std::string::npos && colon > 1) {
      const std::string kind = ignore_flush.substr(0, colon);
      ops = kind == "sync"      ? platform::kFaultSync
            : kind == "syncdir" ? platform::kFaultSyncDirectory
                                : platform::kFaultReplace;
      ignore_flush = ignore_flush.substr(colon + 1);
    }
    counted.set_flush_ignored([&, ops](uint32_t op, const std::string& path) {
      return (op & ops) != 0 && platform::ContainsIgnoreCase(path, ignore_flush);
    });
  }
  std::string trace_text;
  if (!trace.empty()) {
    counted.set_call_observer([&](uint64_t n, uint32_t op, const std::string& path) {
      trace_text += std::to_string(n) + "\t" + platform::FaultOpName(op) + "\t" + path + "\n";
    });
  }
  // Counting every kind: kill_at 0 counts without failing anything.
  counted.FailNth(kill_at, platform::kFaultAll | platform::kFaultExists);
  counted.set_fault_action([&](uint32_t, const std::string&) {
    if (power_cut != platform::PowerCut::kOff) {
      Status s = counted.SavePowerCut(plan);
      if (!s.ok()) std::fprintf(stderr, "reliability_child: %s\n", s.ToString().c_str());
    }
    platform::KillThisProcess();
  });

  std::string error;
  const int rc = e2e::CallExport(counted, which, which == 0 ? version : "", &error);
  for (char& c : error)
    if (c == '\r' || c == '\n') c = ' ';
  const uint64_t calls = counted.calls();
  if (!trace.empty()) WriteText(trace, trace_text);
  if (!result.empty())
    WriteText(result, std::to_string(rc) + "\n" + error + "\n" + std::to_string(calls) + "\n");
  return 0;
}
