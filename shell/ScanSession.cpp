#include "shell/ScanSession.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "platform/Environment.h"

namespace rovane {

namespace {
// How long a helper may linger after its status line or after "cancel"
// before it is killed: the scanner library's cancel has been seen to hang.
constexpr int kGraceMs = 2000;
}  // namespace

ScanSession::ScanSession(QObject* parent) : QObject(parent), m_helperPath(DefaultHelperPath()) {
  connect(&m_process, &QProcess::readyReadStandardOutput, this, &ScanSession::ReadOutput);
  connect(&m_process, &QProcess::readyReadStandardError, this, &ScanSession::ReadErrors);
}

ScanSession::~ScanSession() {
  if (IsRunning()) KillAndReap();
}

QString ScanSession::DefaultHelperPath() {
  const QString folder = QString::fromStdString(ExecutableFolder());
  const QString beside = folder + "/rovane-scan";
  if (QFileInfo(beside).isExecutable()) return beside;
  return folder + "/../lib/rovane/rovane-scan";
}

void ScanSession::KillAndReap() {
  m_process.kill();
  m_process.waitForFinished(-1);
}

void ScanSession::Fail(int outcome) {
  if (m_failure == 0) m_failure = outcome;
  KillAndReap();
}

int ScanSession::Run(const QStringList& arguments, QByteArray* output) {
  m_pending.clear();
  m_errLine.clear();
  m_output = output;
  m_pagesExpected = !arguments.isEmpty() && arguments.front() == "--scan";
  m_inPage = false;
  m_cancelled = false;
  m_status = 0;
  m_failure = 0;
  m_pid = 0;

  m_process.setProgram(m_helperPath);
  m_process.setArguments(arguments);
  m_process.start(QIODevice::ReadWrite);
  if (!m_process.waitForStarted(-1)) {
    emit finished(kScanNoHelper);
    return kScanNoHelper;
  }
  m_pid = m_process.processId();

  QEventLoop loop;
  QTimer linger;
  linger.setSingleShot(true);
  connect(&linger, &QTimer::timeout, this, [this] {
    if (IsRunning()) KillAndReap();
  });
  auto onFinished = connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
  // A helper that has reported its status but does not go is killed.
  QTimer poll;
  connect(&poll, &QTimer::timeout, this, [&] {
    if (m_status != 0 && !linger.isActive() && IsRunning()) linger.start(kGraceMs);
  });
  poll.start(50);
  if (IsRunning()) loop.exec();
  disconnect(onFinished);
  poll.stop();
  linger.stop();
  // Whatever is still buffered belongs to this run.
  ReadErrors();
  if (!m_cancelled && m_failure == 0) ReadOutput();

  int outcome = 0;
  if (m_cancelled) {
    outcome = kScanUserCancelled;
  } else if (m_failure != 0) {
    outcome = m_failure;
  } else if (m_status == 0) {
    // Crashed or ended silently. A helper killed after its status line
    // (hung in the scanner library's cancel) still gave its outcome.
    outcome = kScanHelperFailed;
  } else if (!m_pending.isEmpty()) {
    outcome = kScanTransferFailed;  // a page shorter than its header said
  } else {
    outcome = m_status;
  }
  m_output = nullptr;
  emit finished(outcome);
  return outcome;
}

void ScanSession::Cancel() {
  if (m_cancelled) return;
  m_cancelled = true;
  if (!IsRunning()) return;
  m_process.write("cancel\n");
  m_process.closeWriteChannel();
  if (!m_process.waitForFinished(kGraceMs)) KillAndReap();
}

void ScanSession::ReadOutput() {
  const QByteArray bytes = m_process.readAllStandardOutput();
  if (m_cancelled || m_failure != 0) return;
  if (!m_pagesExpected) {
    if (m_output) m_output->append(bytes);
    return;
  }
  m_pending.append(bytes);
  while (!m_inPage && !m_cancelled && m_failure == 0 && !m_pending.isEmpty()) {
    ScanFrame frame;
    size_t used = 0;
    const FrameParse r = ParseScanFrame(reinterpret_cast<const uint8_t*>(m_pending.constData()),
                                        static_cast<size_t>(m_pending.size()), &used, &frame);
    if (r == FrameParse::kNeedMore) return;
    if (r == FrameParse::kBad) return Fail(kScanTransferFailed);
    if (r == FrameParse::kNoMemory) return Fail(kScanNoMemory);
    m_pending.remove(0, static_cast<qsizetype>(used));
    // The handler may run dialogs (a nested event loop): the helper waits
    // for "next", so no further page arrives meanwhile.
    m_inPage = true;
    if (m_pageHandler) {
      m_pageHandler(frame);
    } else {
      FreeScanFrame(&frame);
    }
    m_inPage = false;
    if (m_cancelled || !IsRunning()) return;
    m_process.write("next\n");
  }
}

void ScanSession::ReadErrors() {
  m_errLine.append(m_process.readAllStandardError());
  for (qsizetype nl = m_errLine.indexOf('\n'); nl >= 0; nl = m_errLine.indexOf('\n')) {
    const QByteArray line = m_errLine.left(nl).trimmed();
    m_errLine.remove(0, nl + 1);
    bool ok = false;
    if (line.startsWith("progress ")) {
      const int percent = line.mid(9).toInt(&ok);
      if (ok) emit progress(percent);
    } else if (line.startsWith("status ")) {
      const int code = line.mid(7).toInt(&ok);
      if (ok) m_status = code;
    }
  }
}

}  // namespace rovane
