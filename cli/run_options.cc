// pack's run options, checked and written as settings records.
#include "cli/run_options.h"

#include "archive/install_options.h"
#include "cli/tool_error.h"
#include "pe/utf16.h"

namespace {

// CreateProcess takes at most 32,767 UTF-16 units, its terminator included;
// the arguments alone must leave room for the quoted program path.
const size_t kMaxCommandLineUnits = 32766;

void CheckArguments(const std::string& arguments) {
  std::u16string units;
  if (!Utf8ToUtf16(arguments, units)) throw UsageError("--run-args is not valid UTF-8 text");
  for (char16_t unit : units)
    if (unit < 0x20 || unit == 0x7F)
      throw UsageError("--run-args must not hold control characters (tabs, line breaks...)");
  if (units.size() >= kMaxCommandLineUnits)
    throw UsageError("--run-args is longer than a Windows command line can be (32767 characters)");
}

}  // namespace

void CheckRunOptions(const ToolOptions& options) {
  const bool run = !options.ProgramToRun.empty();
  if (!run && !options.RunArguments.empty()) throw UsageError("--run-args needs --run");
  if (!run && !options.RunDirectory.empty()) throw UsageError("--run-dir needs --run");
  if (!run && options.RunWhenSilent) throw UsageError("--run-when-silent needs --run");
  if (options.RunWhenSilent && options.Temporary)
    throw UsageError(
        "--run-when-silent is for normal mode: a temporary-mode installer always runs its program");
  if (!options.RunArguments.empty()) CheckArguments(options.RunArguments);
}

std::vector<OptionRecord> RunOptionRecords(const ToolOptions& options) {
  std::vector<OptionRecord> records;
  if (options.ProgramToRun.empty()) return records;
  if (!options.RunArguments.empty())
    records.push_back(OptionRecord{kOptionRunArguments, options.RunArguments});
  const bool caller = options.RunDirectory == "caller";
  records.push_back(WordOption(kOptionRunDirectory, caller ? kRunInCaller : kRunInRoot));
  if (options.RunWhenSilent) records.push_back(OptionRecord{kOptionRunWhenSilent, std::string()});
  return records;
}
