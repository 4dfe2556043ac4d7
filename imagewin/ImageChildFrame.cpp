/*
 * Shows one image document and owns it, with the view as the window's widget; the document learns
 * the window through AttachFrame. A user's close goes through closeEvent, which asks SaveModified
 * and then OnCloseDocument, which calls back EndFrame. DestroyWindow skips the question and goes
 * straight to OnCloseDocument. m_ended keeps the end from running twice, and m_closing stops
 * EndFrame from calling close() while a close is already under way.
 */
#include "imagewin/ImageChildFrame.h"

#include <QCloseEvent>

#include "imagewin/Globals.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageWindowHost.h"
#include "imagewin/SubWindowKeys.h"

namespace rovane {

CImageChildFrame::CImageChildFrame(std::unique_ptr<CImageDoc> doc, CImageView* view)
    : m_doc(std::move(doc)), m_view(view) {
  // Once closed, the window is deleted, and the document with it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWidget(view);
  KeepCloseKeyOffCommands(*this);
  m_doc->AttachFrame(this);
  connect(this, &QMdiSubWindow::windowStateChanged, this, &CImageChildFrame::OnWindowStateChanged);
}

CImageChildFrame::~CImageChildFrame() {
  // The view goes with the window's children, after the document: let it go first.
  delete m_view;
  m_view = nullptr;
}

void CImageChildFrame::DestroyWindow() {
  if (m_ended) return;
  m_doc->OnCloseDocument();
}

void CImageChildFrame::EndFrame() {
  if (m_ended) return;
  m_ended = true;
  ImageWindowHost& host = m_doc->Host();
  if (host.ResultFrame() == this) {
    host.SetResultFrame(nullptr);
    host.RefreshPages(RefreshCode::Options);
  }
  if (!m_closing) close();
}

void CImageChildFrame::closeEvent(QCloseEvent* event) {
  if (!m_ended) {
    if (!m_doc->SaveModified()) {
      event->ignore();
      return;
    }
    m_closing = true;
    m_doc->OnCloseDocument();
    m_closing = false;
  }
  QMdiSubWindow::closeEvent(event);
}

void CImageChildFrame::OnWindowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState) {
  const bool was = oldState.testFlag(Qt::WindowActive);
  const bool is = newState.testFlag(Qt::WindowActive);
  // Only a change of the active state matters here.
  if (was == is || !m_view) return;
  if (is) {
    m_view->OnActivateImage();
    if (g_twainAcquiring) m_doc->Host().RefreshCommands();
  } else {
    m_view->OnDeactivateImage();
  }
}

}  // namespace rovane
