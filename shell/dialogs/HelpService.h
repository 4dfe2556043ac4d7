// The program's help: HTML pages in share/rovane/help, shown in one browser
// window. A context number names a topic; a topic without a page shows a
// plain "no help" page, never a message box.
#pragma once

#include <QString>
#include <map>
#include <vector>

class QTextBrowser;

namespace rovane {

constexpr int kHelpContents = 0;
constexpr int kHelpNoBrowser = 98376;
constexpr int kHelpTips = 98378;
// Windows made from the main window's and the image windows' resources.
constexpr int kHelpMainWindow = 0x20000 + 128;
constexpr int kHelpImageWindow = 0x20000 + 130;

class HelpService {
 public:
  static HelpService& Instance();

  // Shows the topic in the help window (made on first use), raised.
  void ShowContext(int context);
  // Each part of the program adds the pages of its own topics.
  void AddPage(int context, const QString& fileName);

  // $ROVANE_HELP_DIR when set, else share/rovane/help beside the program.
  static QString HelpFolder();
  // The page's full path, or empty when the topic has no page or its file is missing.
  QString PageFor(int context) const;

  QTextBrowser* Window() const { return m_window; }
  // The topics shown so far, in order.
  const std::vector<int>& History() const { return m_history; }
  void ClearHistory() { m_history.clear(); }
  // Closes and forgets the window (the main window's end).
  void CloseWindow();

 private:
  HelpService();
  std::map<int, QString> m_pages;
  QTextBrowser* m_window = nullptr;
  std::vector<int> m_history;
};

}  // namespace rovane
