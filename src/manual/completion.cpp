/*
 * Builds a bash completion script for zul from a Tool description. Generated variables and
 * case-statement lookup functions come first, then the fixed script kMain, whose _zul function
 * calls them while the user types. The lookups are keyed by the command word, or by the command
 * and action joined by a space. They answer with option lists or kind strings, which _zul_offer
 * turns into candidates.
 */
#include "manual/completion.h"

#include <fmt/format.h>

namespace zul::manual {
namespace {

// The fixed part: finds the command word past the global options, then the
// action word where the command takes one, and completes the current word
// as an action, an option, an option's value or an operand. The generated
// functions _zul_actions, _zul_options, _zul_value, _zul_operand and
// _zul_global_value answer from the command table.
constexpr std::string_view kMain = R"SH(
# Offers what a kind names: png (files ending in .png, and directories to
# reach them), dir, file, or words:A B C.
_zul_offer() {
  local kind=$1 cur=$2
  case $kind in
    png)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -X '!*.png' -- "$cur"; compgen -d -- "$cur") ;;
    dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    words:*)
      mapfile -t COMPREPLY < <(compgen -W "${kind#words:}" -- "$cur") ;;
    *)
      COMPREPLY=() ;;
  esac
}

_zul() {
  local cur=${COMP_WORDS[COMP_CWORD]} i=1 step key actions kind
  COMPREPLY=()
  while (( i < COMP_CWORD )); do
    step=$(_zul_global_step "${COMP_WORDS[i]}") || break
    (( i += step ))
  done
  if (( i > COMP_CWORD )); then
    _zul_offer "$(_zul_global_value "${COMP_WORDS[COMP_CWORD-1]}")" "$cur"
    return 0
  fi
  if (( i == COMP_CWORD )); then
    if [[ $cur == -* ]]; then
      _zul_offer "words:$_zul_global_words --help" "$cur"
    else
      _zul_offer "words:$_zul_command_words" "$cur"
    fi
    return 0
  fi
  key=${COMP_WORDS[i]}
  (( i += 1 ))
  actions=$(_zul_actions "$key")
  if [[ -n $actions ]]; then
    if (( i == COMP_CWORD )); then
      _zul_offer "words:$actions" "$cur"
      return 0
    fi
    key="$key ${COMP_WORDS[i]}"
    (( i += 1 ))
  fi
  if (( COMP_CWORD > i )) && kind=$(_zul_value "$key" "${COMP_WORDS[COMP_CWORD-1]}"); then
    _zul_offer "$kind" "$cur"
  elif [[ $cur == -* ]]; then
    _zul_offer "words:$(_zul_options "$key")" "$cur"
  else
    _zul_offer "$(_zul_operand "$key")" "$cur"
  fi
  return 0
}

complete -F _zul zul
)SH";

// Example: word "x" with action "y" gives the key "x y", the same string that _zul builds from the
// typed words.
std::string key(const Command& c, const Form& f) { return f.action.empty() ? c.word : c.word + " " + f.action; }

std::string join(const std::vector<std::string>& words) {
  std::string out;
  // Words are joined with single spaces and no trailing space; an empty list gives an empty
  // string.
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A function that answers its arguments through a case statement; a key
// without an entry returns 1.
std::string caseFunction(const std::string& name, const std::string& subject,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
  // Each entry becomes a quoted case pattern that echoes its value. With the subject "$1 $2",
  // _zul_value matches the key and the preceding word together, such as "x y --out".
  std::string out = fmt::format("{}() {{\n  case \"{}\" in\n", name, subject);
  for (const auto& [k, v] : entries) out += fmt::format("    \"{}\") echo \"{}\" ;;\n", k, v);
  return out + "    *) return 1 ;;\n  esac\n}\n";
}

}  // namespace

std::string BashCompletion(const Tool& tool) {
  std::string out =
      "# bash completion for zul; generated from the program's command table and\n"
      "# option sets at build time.\n\n";
  std::vector<std::string> commands, global_words;
  std::vector<std::pair<std::string, std::string>> actions, options, values, operands, steps, global_values;
  for (const GlobalOption& g : tool.globals) {
    global_words.push_back(g.name);
    // The step tells _zul how many words a global option uses, 1 for a flag and 2 when it takes a
    // value, so its loop can skip past the option to reach the command word.
    steps.emplace_back(g.name, g.value.empty() ? "1" : "2");
    if (!g.value.empty()) global_values.emplace_back(g.name, ValueKind(g.value));
  }
  for (const Command& c : tool.commands) {
    commands.push_back(c.word);
    if (!c.actions.empty()) actions.emplace_back(c.word, join(c.actions));
    for (const Form& f : c.forms) {
      std::vector<std::string> names;
      for (const Option& o : f.options) {
        names.push_back("--" + o.name);
        // Only options that take a value get a _zul_value entry. Its key ends with the option as
        // typed, so the word before the cursor selects it.
        if (!o.is_bool) values.emplace_back(key(c, f) + " --" + o.name, ValueKind(ValueName(f, o)));
      }
      if (!names.empty()) options.emplace_back(key(c, f), join(names));
      // A form whose operand has no recognised kind gets no _zul_operand entry, and _zul then
      // offers nothing for it.
      if (const std::string kind = ValueKind(OperandWord(f)); !kind.empty()) operands.emplace_back(key(c, f), kind);
    }
  }
  // The word lists are plain shell variables so that _zul can splice them into a words: kind.
  out += fmt::format("_zul_command_words=\"{}\"\n_zul_global_words=\"{}\"\n\n", join(commands), join(global_words));
  out += caseFunction("_zul_global_step", "$1", steps);
  out += caseFunction("_zul_global_value", "$1", global_values);
  out += caseFunction("_zul_actions", "$1", actions);
  out += caseFunction("_zul_options", "$1", options);
  out += caseFunction("_zul_value", "$1 $2", values);
  out += caseFunction("_zul_operand", "$1", operands);
  // kMain goes last, after the functions it calls; its final complete line registers _zul for the
  // zul command.
  return out + std::string(kMain);
}

}  // namespace zul::manual
