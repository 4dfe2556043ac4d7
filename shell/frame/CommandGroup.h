// A group of the main window's commands: it makes their actions and installs
// their handlers, and its own member functions are what the handlers run.
// Whether a command is enabled is not the group's to say: CommandState
// decides for every command at once, and the main window applies it.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

class QAction;

namespace rovane {

class CMainFrame;

class CommandGroup {
 public:
  CommandGroup(const CommandGroup&) = delete;
  CommandGroup& operator=(const CommandGroup&) = delete;
  virtual ~CommandGroup() = default;

  // The group's commands, in the order they were made.
  const std::vector<int>& Commands() const { return m_ids; }

 protected:
  // Makes the actions of `ids` (children of the main window, which finds
  // them by id and applies their states).
  CommandGroup(CMainFrame& frame, std::initializer_list<int> ids);
  // Installs the handler one of the group's commands runs.
  void Handle(int id, std::function<void()> handler);

  CMainFrame& m_frame;

 private:
  std::vector<int> m_ids;
};

}  // namespace rovane
