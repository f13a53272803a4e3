#include "tools/interrupted/interrupted.h"

#include <vector>

#include "common/messages.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "updates/journal.h"

namespace morv::tools {
namespace {

// The updates a roll-back undoes, in its order (newest first).
std::string RolledBack(const std::vector<JournalEntry>& entries) {
  std::vector<std::string> numbers;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    numbers.push_back(msg::UpdateNumber(e->number));
  if (numbers.size() == 1) return "update " + numbers[0];
  if (numbers.size() > 3) {
    return std::to_string(numbers.size()) + " updates, " + numbers.front() + " back to " +
           numbers.back() + ",";
  }
  std::string text = "updates ";
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += numbers[i];
  }
  return text;
}

}  // namespace

std::string InterruptedCallText(platform::Env& env, const Directories& dirs,
                                const std::string& export_name) {
  if (export_name != "UpdateDatabaseStructures")
    return "interrupted: " + export_name +
           " did not finish; call it again: it does its work again from the start";
  if (dirs.BackupDirectory.empty())
    return "interrupted: the installation's directories are not known; the next call finds "
           "what this one left";
  const std::string path = AppendTrailingBackslash(dirs.BackupDirectory) + kJournalName;
  Journal journal;
  Status s = ReadJournal(env, path, &journal);
  // A journal that is done (its completion record written) is a finished
  // call's: the next call removes it and rolls nothing back.
  if (s.IsNotFound() || (s.ok() && (journal.entries.empty() || journal.done)))
    return "interrupted: there is nothing to roll back; the next call goes on with the updates "
           "still needed";
  if (!s.ok())
    return "interrupted: the next call cannot read the update journal " + path +
           " and will stop: " + s.ToString();
  return "interrupted: the next call will roll back " + RolledBack(journal.entries) + " and go on";
}

InterruptReport::InterruptReport(platform::Env& env, const std::string& export_name,
                                 std::ostream& out) {
  Directories dirs;
  if (!ReadInstallDirectories(env, &dirs).ok()) dirs = Directories();
  // Without it the interruption ends the tool as it would any program.
  caught_ = platform::CatchInterrupts([&env, dirs, export_name, &out] {
              // Read twice: the export goes on meanwhile, and may pass
              // another point of no return; what is told is what stays.
              std::string text = InterruptedCallText(env, dirs, export_name);
              for (int i = 0; i < 5; ++i) {
                const std::string again = InterruptedCallText(env, dirs, export_name);
                if (again == text) break;
                text = again;
              }
              out << (platform::StandardOutputIsTerminal() ? "\n" : "") << text << "\n"
                  << std::flush;
            }).ok();
}

InterruptReport::~InterruptReport() {
  if (caught_) platform::ReleaseInterrupts();
}

}  // namespace morv::tools
