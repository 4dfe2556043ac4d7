// One conversation with the scanner helper (rovane-scan). The helper does
// every scanner call, so a scan that hangs in its cancel is ended by killing
// the helper: the program itself never waits on the scanner library.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/ScanFrame.h"

namespace rovane {

class ScanSession : public QObject {
  Q_OBJECT

 public:
  // Called for each whole page; the handler owns frame.pixels. The helper is
  // told "next" once it returns, unless the session was cancelled meanwhile.
  using PageHandler = std::function<void(ScanFrame& frame)>;

  explicit ScanSession(QObject* parent = nullptr);
  ~ScanSession() override;

  // The installed helper: beside the program in the build tree, else in
  // ../lib/rovane.
  static QString DefaultHelperPath();
  void SetHelperPath(const QString& path) { m_helperPath = path; }

  void SetPageHandler(PageHandler handler) { m_pageHandler = std::move(handler); }

  // Runs the helper with `arguments` until it ends, in a local event loop,
  // and returns the outcome (a ScanOutcome code). `output`, when given,
  // receives standard output of a command that sends no pages.
  int Run(const QStringList& arguments, QByteArray* output = nullptr);

  // The user's Cancel: asks the helper to stop, gives it 2 s, then kills and
  // reaps it. Run then returns kScanUserCancelled.
  void Cancel();
  bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }
  qint64 HelperPid() const { return m_pid; }
  // The code of the last run's status line; 0 when the helper gave none.
  int HelperStatus() const { return m_status; }

 signals:
  void progress(int percent);
  void finished(int outcome);

 private:
  void ReadOutput();
  void ReadErrors();
  void Fail(int outcome);
  void KillAndReap();
  bool OpenOutput();
  void CloseOutput();

  QProcess m_process;
  QString m_helperPath;
  PageHandler m_pageHandler;
  int m_outFd = -1;       // our end of the helper's standard output
  int m_outChildFd = -1;  // the helper's end, until it has started
  std::unique_ptr<QSocketNotifier> m_outNotifier;
  ScanFrameReader m_reader;
  QByteArray m_errLine;
  QByteArray* m_output = nullptr;
  bool m_pagesExpected = false;
  bool m_inPage = false;
  bool m_cancelled = false;
  int m_status = 0;     // from the helper's status line; 0 until it comes
  int m_failure = 0;    // found on this side: a bad frame, no memory
  qint64 m_pid = 0;
};

}  // namespace rovane
