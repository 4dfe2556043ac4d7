#include "shell/scan/ScanSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

#include "platform/Environment.h"

namespace rovane {

namespace {
// How long a helper may linger after its status line or after "cancel"
// before it is killed: the scanner library's cancel has been seen to hang.
constexpr int kGraceMs = 2000;
}  // namespace

ScanSession::ScanSession(QObject* parent) : QObject(parent), m_helperPath(DefaultHelperPath()) {
  connect(&m_process, &QProcess::readyReadStandardError, this, &ScanSession::ReadErrors);
}

ScanSession::~ScanSession() {
  if (IsRunning()) KillAndReap();
  CloseOutput();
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

// The helper's standard output is a pipe of our own rather than the
// process's channel: page bytes are read straight to where the frame reader
// wants them, without a buffer of the whole stream in between.
bool ScanSession::OpenOutput() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  m_outFd = fds[0];
  m_outChildFd = fds[1];
  m_process.setStandardOutputFile(QProcess::nullDevice());
  m_process.setChildProcessModifier([fd = fds[1]] { ::dup2(fd, STDOUT_FILENO); });
  m_outNotifier = std::make_unique<QSocketNotifier>(m_outFd, QSocketNotifier::Read);
  connect(m_outNotifier.get(), &QSocketNotifier::activated, this, &ScanSession::ReadOutput);
  return true;
}

void ScanSession::CloseOutput() {
  m_outNotifier.reset();
  for (int* fd : {&m_outFd, &m_outChildFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void ScanSession::Fail(int outcome) {
  if (m_failure == 0) m_failure = outcome;
  KillAndReap();
}

int ScanSession::Run(const QStringList& arguments, QByteArray* output) {
  m_reader.Reset();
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
  const bool opened = OpenOutput();
  if (opened) m_process.start(QIODevice::ReadWrite);
  if (!opened || !m_process.waitForStarted(-1)) {
    CloseOutput();
    emit finished(kScanNoHelper);
    return kScanNoHelper;
  }
  // Only the helper writes: the end of its output is seen once it is gone.
  ::close(m_outChildFd);
  m_outChildFd = -1;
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
  ReadOutput();
  CloseOutput();

  int outcome = 0;
  if (m_cancelled) {
    outcome = kScanUserCancelled;
  } else if (m_failure != 0) {
    outcome = m_failure;
  } else if (m_status == 0) {
    // Crashed or ended silently. A helper killed after its status line
    // (hung in the scanner library's cancel) still gave its outcome.
    outcome = kScanHelperFailed;
  } else if (m_status == kScanSuccess && m_reader.InFrame()) {
    // A page shorter than its header said. Pages stream while they are
    // scanned, so a failure part-way leaves part of a page: its status holds.
    outcome = kScanTransferFailed;
  } else {
    outcome = m_status;
  }
  m_reader.Reset();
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
  // A helper in the middle of a page may be blocked writing into a full
  // pipe, where it cannot see the cancel: what it sends meanwhile is read
  // and dropped, so that it gets to close the scanner and end by itself.
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    ReadOutput();
    if (m_process.waitForFinished(10)) return;
    if (clock.hasExpired(kGraceMs)) return KillAndReap();
  }
}

void ScanSession::ReadOutput() {
  if (m_outFd < 0 || m_inPage) return;
  for (;;) {
    uint8_t scratch[64 * 1024];
    uint8_t* at = scratch;
    size_t room = sizeof scratch;
    // Page bytes go to where the reader wants them: for most pages the
    // pixel buffer of the page itself. Anything after a cancel or a failure
    // is read and dropped, so that the helper never blocks on a full pipe.
    const bool toPage = m_pagesExpected && !m_cancelled && m_failure == 0;
    if (toPage && m_reader.Space(&at, &room) == FrameParse::kNoMemory) return Fail(kScanNoMemory);
    const ssize_t n = ::read(m_outFd, at, room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The end of the output, or nothing more for now.
      if (n == 0 || errno != EAGAIN) m_outNotifier->setEnabled(false);
      return;
    }
    if (!toPage) {
      if (!m_pagesExpected && m_output) m_output->append(reinterpret_cast<const char*>(scratch), n);
      continue;
    }
    ScanFrame frame;
    const FrameParse r = m_reader.Commit(static_cast<size_t>(n), &frame);
    if (r == FrameParse::kNeedMore) continue;
    if (r == FrameParse::kBad) return Fail(kScanTransferFailed);
    if (r == FrameParse::kNoMemory) return Fail(kScanNoMemory);
    // The handler may run dialogs (a nested event loop): the helper waits
    // for "next", so no further page arrives meanwhile.
    m_inPage = true;
    m_outNotifier->setEnabled(false);
    if (m_pageHandler) {
      m_pageHandler(frame);
    } else {
      FreeScanFrame(&frame);
    }
    m_inPage = false;
    if (m_cancelled || !IsRunning()) return;
    m_outNotifier->setEnabled(true);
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
