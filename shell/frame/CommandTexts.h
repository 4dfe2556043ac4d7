// The texts of the main window's commands: menu entry, shortcut, tool bar
// picture and the status bar's line.
#pragma once

namespace rovane {

struct CommandText {
  int id;
  const char* text;
  const char* shortcut;
  const char* icon;  // tool bar picture, empty for none
  const char* tip;
};

// The texts of command `id`; null for a command without an entry.
const CommandText* CommandTextFor(int id);

}  // namespace rovane
