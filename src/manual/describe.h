// What the manual page and the shell completion say about zul, gathered from
// the program itself: the command table and the global options from the
// usage text, each command's options and usage line from the option set its
// handler declares, the exit statuses from the exit-status mapping. Only the
// action words of the commands that take one, the synopses of forms whose
// handler has no usage line, and the prose are written here (actions.cpp),
// and Describe refuses a table that names a command the program lacks.
#ifndef ZUL_MANUAL_DESCRIBE_H_
#define ZUL_MANUAL_DESCRIBE_H_

#include <string>
#include <vector>

#include "platform/flags.h"
#include "platform/result.h"

namespace zul::manual {

using Option = platform::FlagSet::Option;

// One way to call a command: "zul pack ...", or "zul trust domain ...".
struct Form {
  std::string action;    // empty for the command itself
  std::string synopsis;  // "zul pack --cover COVER.png ... DIRECTORY"
  std::vector<Option> options;
};

struct Command {
  std::string word;
  std::string description;
  std::vector<std::string> actions;  // the words that may follow the command word
  std::vector<Form> forms;
};

// A global option as the usage line shows it: "--data-dir" with value
// "DIRECTORY", or "--json" without one.
struct GlobalOption {
  std::string name;
  std::string value;
  std::string help;
};

struct Tool {
  std::string title;    // "Zulane reference tools"
  std::string version;  // as zul reports it (platform::kVersion)
  std::string synopsis;
  std::vector<GlobalOption> globals;
  std::vector<Command> commands;
};

// Asks every command for its option set. Handlers that open the library
// before reading their options open one under scratch_dir, an empty
// directory the caller removes.
Result<Tool> Describe(const std::string& scratch_dir);

// The synopsis text of an option's value in a form ("COVER.png" for
// "--cover COVER.png"), else its type in capitals; empty for a flag.
std::string ValueName(const Form& form, const Option& option);

// What completes an operand or an option value named by a synopsis word:
// "png" (files ending in .png), "dir", "file", "words:a b" (the words a|b of
// the synopsis) or "" (nothing to offer: addresses, hashes, free text).
std::string ValueKind(const std::string& synopsis_word);

// The last operand word of a form's synopsis ("DIRECTORY" for "zul pack ...
// DIRECTORY"); empty when the form takes none.
std::string OperandWord(const Form& form);

}  // namespace zul::manual

#endif  // ZUL_MANUAL_DESCRIBE_H_
