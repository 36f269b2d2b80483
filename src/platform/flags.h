// The option parser every command uses.
//
// Options are written with one or two dashes; a value option takes the next
// argument or the text after "="; a flag also accepts "=true" or "=false".
// Parsing stops at the first argument that is not an option, or after "--".
// "-h", "-help" and "--help" print the usage and report FlagHelp(). Errors
// are printed with the usage to the output stream, then returned.
#ifndef ZUL_PLATFORM_FLAGS_H_
#define ZUL_PLATFORM_FLAGS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/result.h"

namespace zul::platform {

// The shared error of a help request.
const Error& FlagHelp();

class FlagSet {
 public:
  // What an option is, for those that list options (the manual).
  struct Option {
    std::string name;
    std::string type_name;  // "string", "int", "value"; empty for a flag
    std::string def;        // the default as text
    std::string help;
    bool is_bool = false;
  };

  // While an observer is set, Parse hands it the option set and answers as a
  // help request would, without reading the arguments or printing anything:
  // this is how the manual learns each command's options without running
  // the command. An empty observer restores ordinary parsing.
  using Observer = std::function<void(const FlagSet&)>;
  static void SetObserver(Observer observer);

  // usage_line is printed before the option listing, e.g.
  // "Usage: zul import [--source LABEL] CARTRIDGE.zul.png".
  FlagSet(std::string usage_line, std::ostream& output);

  void String(const std::string& name, std::string* target, std::string def, std::string help);
  void Bool(const std::string& name, bool* target, bool def, std::string help);
  void Int(const std::string& name, int64_t* target, int64_t def, std::string help);
  // A repeatable text option: each occurrence appends its value.
  void StringList(const std::string& name, std::vector<std::string>* target, std::string help);

  Status Parse(const std::vector<std::string>& args);
  // The arguments left after the options.
  const std::vector<std::string>& args() const { return rest_; }
  // True when the option was given on the command line.
  bool IsSet(const std::string& name) const;

  // The usage line and the option listing.
  void PrintUsage() const;
  // The option listing alone, in alphabetical order.
  std::string Defaults() const;

  const std::string& usage_line() const { return usage_line_; }
  // The options in alphabetical order.
  std::vector<Option> Options() const;

 private:
  struct Flag {
    std::string help;
    std::string type_name;  // "string", "int", "value"; empty for a flag
    std::string def;        // default text; listed when not the zero value
    bool is_bool = false;
    bool quote_default = false;
    std::function<Status(const std::string&)> set;
  };

  Status Failf(const std::string& message);
  Status ParseOne(size_t* i, bool* done);

  std::string usage_line_;
  std::ostream& output_;
  std::map<std::string, Flag> flags_;
  std::vector<std::string> rest_;
  std::vector<std::string> seen_;
  std::vector<std::string> args_;
};

// The boolean text forms: 1, t, T, TRUE, true, True and their false forms.
Result<bool> ParseBool(const std::string& text);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_FLAGS_H_
