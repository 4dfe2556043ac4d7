// The program's help: HTML pages compiled at build time into a Qt help
// collection (share/rovane/help/rovane.qhc and rovane.qch) and shown in one
// help window with Contents, Index and Search. A context number names a
// topic; a topic without a page shows a plain "no help" page, never a
// message box. Without a compiled collection (a bare folder of pages) the
// window shows the page files themselves.
#pragma once

#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class QTextBrowser;
class QWidget;

namespace rovane {

class HelpWindow;
class ContextHelpFilter;
class HelpKeyFilter;
class HelpOwnerWatch;

constexpr int kHelpContents = 0;
constexpr int kHelpNoBrowser = 98376;
constexpr int kHelpTips = 98378;
// Windows made from the main window's and the image windows' resources.
constexpr int kHelpMainWindow = 0x20000 + 128;
constexpr int kHelpImageWindow = 0x20000 + 130;
// The status bar, as a control of the main window.
constexpr int kHelpStatusBar = 0x50000 + 0xE801;
// A command (a tool bar button): this base plus the command's id.
constexpr int kHelpCommandBase = 0x10000;

class HelpService {
 public:
  static HelpService& Instance();

  // Shows the topic in the help window (made on first use), raised. While a
  // modal dialog is open the window belongs to that dialog: it stays above it
  // and takes input, and when the dialog goes it stays open on its own.
  void ShowContext(int context);
  // Each part of the program adds the pages of its own topics.
  void AddPage(int context, const QString& fileName);

  // Ties a widget (and everything inside it) to a topic: F1 and context help
  // on it open that topic. The innermost tied widget wins. In a window other
  // than a main window (a dialog), F1 opens the topic of the widget with the
  // keyboard and Shift+F1 starts context help.
  static void SetContext(QWidget* widget, int context);
  // The topic of the innermost tied widget holding `widget`; 0 when none. A
  // subwindow's frame without a topic of its own has the topic of what it shows.
  static int ContextOf(const QWidget* widget);
  // Context help: the next click on a widget opens its topic; Esc or a
  // click on a widget without one ends the mode without help.
  void EnterContextHelpMode();
  bool InContextHelpMode() const;

  // $ROVANE_HELP_DIR when set, else share/rovane/help beside the program.
  static QString HelpFolder();
  // The page's full path, or empty when the topic has no page or its file is missing.
  QString PageFor(int context) const;
  // The page file name of a topic; empty when none is registered.
  QString PageNameFor(int context) const;
  // Every registered topic, in context order.
  std::vector<int> Contexts() const;
  // The file name of the page the window shows; empty for the "no help" page.
  QString CurrentPage() const;

  // The page view of the help window (null before the first topic).
  QTextBrowser* Window() const;
  HelpWindow* Viewer() const;
  // The topics shown so far, in order.
  const std::vector<int>& History() const { return m_history; }
  void ClearHistory() { m_history.clear(); }
  // Closes and forgets the window (the main window's end).
  void CloseWindow();

 private:
  friend class ContextHelpFilter;
  friend class HelpOwnerWatch;
  HelpService();
  ~HelpService();
  // Gives the window to the open modal dialog, or to none.
  void FollowModal();
  void ListenToKeys();
  std::map<int, QString> m_pages;
  QPointer<HelpWindow> m_window;
  QPointer<QWidget> m_owner;  // the modal dialog the window belongs to
  std::unique_ptr<HelpOwnerWatch> m_ownerWatch;
  QPointer<HelpKeyFilter> m_keyFilter;
  QString m_windowFolder;  // the help folder the window was made for
  std::vector<int> m_history;
  ContextHelpFilter* m_contextFilter = nullptr;
};

}  // namespace rovane
