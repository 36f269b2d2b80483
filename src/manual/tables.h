// The few facts about the commands that the program does not state in a form
// the manual can read: which words follow a command word, and the synopsis
// of a form whose handler has no usage line of its own. Written from the
// handlers' checks; tests/manual holds them against the handlers.
#ifndef ZUL_MANUAL_TABLES_H_
#define ZUL_MANUAL_TABLES_H_

#include <span>
#include <string_view>

namespace zul::manual {

struct ActionEntry {
  std::string_view command;
  std::string_view action;
  // Whether the handler reads an option set for this action, so that the
  // manual asks it for one.
  bool has_options;
};

struct SynopsisEntry {
  std::string_view command;
  std::string_view action;  // empty for the command itself
  std::string_view synopsis;
};

struct GlobalEntry {
  std::string_view name;
  std::string_view help;
};

// In the order the manual lists them.
std::span<const ActionEntry> actionTable();
std::span<const SynopsisEntry> synopsisTable();
std::span<const GlobalEntry> globalTable();

}  // namespace zul::manual

#endif  // ZUL_MANUAL_TABLES_H_
