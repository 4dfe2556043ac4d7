// The window of one image in the main window's window area. It stays hidden
// until its document has loaded the image, and it owns the document.
#pragma once

#include <QMdiSubWindow>
#include <memory>

namespace rovane {

class CImageDoc;
class CImageView;

class CImageChildFrame : public QMdiSubWindow {
  Q_OBJECT

 public:
  // Takes `doc`; `view` becomes the window's widget.
  CImageChildFrame(std::unique_ptr<CImageDoc> doc, CImageView* view);
  ~CImageChildFrame() override;

  CImageDoc& Document() const { return *m_doc; }
  CImageView& View() const { return *m_view; }

  // Ends the window without asking (close all, remove image, close project).
  void DestroyWindow();
  // The host-side end of the window: as the result's window it clears the
  // host's result pointer and refreshes the project pages. Then the window
  // is deleted from the event loop.
  void EndFrame();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnWindowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState);

  std::unique_ptr<CImageDoc> m_doc;
  CImageView* m_view;
  bool m_ended = false;
  bool m_closing = false;
};

}  // namespace rovane
