// Writes the bash completion script from the parser: one case per
// subcommand listing its options, the values of options that take one, and
// the fixed choices of options checked against a set.
#include "cli/bash_completion.h"

#include <CLI/CLI.hpp>

namespace {

// The option's names as typed: "-o --output".
std::string Names(const CLI::Option& option) {
  std::string names;
  for (const std::string& s : option.get_snames()) names += (names.empty() ? "-" : " -") + s;
  for (const std::string& l : option.get_lnames()) names += (names.empty() ? "--" : " --") + l;
  return names;
}

// The fixed choices of an option checked against a set ("x86 x64"), or "".
// The set's validator describes itself as "{a,b}".
std::string Choices(CLI::Option& option) {
  for (int i = 0;; ++i) {
    CLI::Validator* validator = nullptr;
    try {
      validator = option.get_validator(i);
    } catch (const CLI::OptionNotFound&) {
      return std::string();
    }
    if (validator == nullptr) return std::string();
    std::string d = validator->get_description();
    if (d.size() < 2 || d.front() != '{' || d.back() != '}') continue;
    std::string choices = d.substr(1, d.size() - 2);
    for (char& c : choices)
      if (c == ',') c = ' ';
    return choices;
  }
}

// Shell single quotes around text made only of names and choices.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The case arms that complete the value after an option of this command:
// its choices, else a path (the tool's values are mostly files).
std::string ValueArms(CLI::App& command) {
  std::string arms;
  for (CLI::Option* option : command.get_options()) {
    if (option->get_positional() || option->get_expected_max() == 0) continue;
    std::string choices = Choices(*option);
    std::string pattern;
    for (const std::string& s : option->get_snames())
      pattern += (pattern.empty() ? "" : "|") + Quoted(command.get_name() + " -" + s);
    for (const std::string& l : option->get_lnames())
      pattern += (pattern.empty() ? "" : "|") + Quoted(command.get_name() + " --" + l);
    arms += "    " + pattern + ")\n      ";
    arms += choices.empty() ? "COMPREPLY=($(compgen -f -- \"$cur\"))"
                            : "COMPREPLY=($(compgen -W " + Quoted(choices) + " -- \"$cur\"))";
    arms += "; return ;;\n";
  }
  return arms;
}

std::string OptionList(CLI::App& command) {
  std::string list;
  for (CLI::Option* option : command.get_options()) {
    if (option->get_positional()) continue;
    list += (list.empty() ? "" : " ") + Names(*option);
  }
  return list;
}

}  // namespace

std::string BashCompletionScript(CLI::App& app) {
  std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
  std::string names, alternatives, optionArms, valueArms;
  for (CLI::App* command : commands) {
    names += (names.empty() ? "" : " ") + command->get_name();
    alternatives += (alternatives.empty() ? "" : "|") + command->get_name();
    optionArms += "    " + command->get_name() + ") options=" + Quoted(OptionList(*command)) + " ;;\n";
    valueArms += ValueArms(*command);
  }
  std::string s;
  s += "# bash completion for quillmar; generated from its command table.\n";
  s += "_quillmar() {\n";
  s += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
  s += "  # --option=value: bash splits the word at '='.\n";
  s += "  if [[ $cur == = ]]; then cur=; fi\n";
  s += "  if [[ $prev == = ]]; then prev=${COMP_WORDS[COMP_CWORD-2]}; fi\n";
  s += "  local command= options i\n";
  s += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  s += "    case ${COMP_WORDS[i]} in\n";
  s += "      " + alternatives + ") command=${COMP_WORDS[i]}; break ;;\n";
  s += "    esac\n";
  s += "  done\n";
  s += "  case \"$command $prev\" in\n" + valueArms + "  esac\n";
  s += "  case $command in\n";
  s += "    '') options=" + Quoted(OptionList(app)) + " ;;\n";
  s += optionArms;
  s += "  esac\n";
  s += "  if [[ $cur == -* ]]; then\n";
  s += "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
  s += "  elif [[ -z $command ]]; then\n";
  s += "    COMPREPLY=($(compgen -W " + Quoted(names) + " -- \"$cur\"))\n";
  s += "  else\n";
  s += "    COMPREPLY=($(compgen -f -- \"$cur\"))\n";
  s += "  fi\n";
  s += "}\n";
  s += "complete -o filenames -F _quillmar quillmar\n";
  return s;
}
