// Messages to the user. The shell installs the implementation: message boxes
// on the user-interface thread in the GUI, lines on standard error in batch
// mode (never a modal box there, so an unattended run cannot hang).
#pragma once

#include <string>

namespace rovane {

class Notifier {
 public:
  // None: a plain box without an icon.
  enum class Icon { Exclamation, Information, Question, None };
  enum class Answer { Yes, No, Cancel };
  virtual ~Notifier();
  virtual void ShowMessage(const std::string& text, Icon icon) = 0;
  // A Yes/No question; true for Yes. Without a user to ask, the answer is No.
  virtual bool AskYesNo(const std::string& text);
  // A Yes/No/Cancel question (save before closing?). Without a user to ask,
  // the answer is Cancel: nothing is closed and nothing is lost.
  virtual Answer AskYesNoCancel(const std::string& text, Icon icon = Icon::Question);
};

// Writes every message as a line on standard error.
class StderrNotifier : public Notifier {
 public:
  void ShowMessage(const std::string& text, Icon icon) override;
};

// The installed notifier; a StderrNotifier until one is installed.
Notifier& GetNotifier();
// Installs `notifier` (not owned; must outlive its use); null restores the default.
void SetNotifier(Notifier* notifier);

}  // namespace rovane
