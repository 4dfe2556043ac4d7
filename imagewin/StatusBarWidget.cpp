/*
 * Renders the StatusBarModel as a QStatusBar with one StatusPlace child per place, each painting
 * whichever pane the model currently puts at its place. Every operation updates the model first
 * and then calls Sync, which hides, sizes and shows the place widgets and marks the changed ones
 * for repaint. Progress operations go on to Draw, which asks the model for the new bar strip.
 * RepaintNow then flushes the marked areas, painting only the accumulated strips when nothing else
 * changed.
 */
#include "imagewin/StatusBarWidget.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace rovane {

using Pane = StatusBarModel::Pane;

// ---------------------------------------------------------------- a place

StatusPlace::StatusPlace(CZelStatusBarWidget& bar, int place) : QWidget(&bar), m_bar(bar), m_place(place) {
  // paintEvent fills its whole rectangle itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps the width Sync fixed; the height fits one text line and the insets.
QSize StatusPlace::sizeHint() const { return {width(), fontMetrics().height() + 2 * CZelStatusBarWidget::kInset}; }

void StatusPlace::paintEvent(QPaintEvent* event) {
  const StatusBarModel& model = m_bar.m_model;
  const Pane pane = model.PaneAt(m_place);
  QPainter painter(this);
  // Clipping to the update region keeps a strip update from redrawing the rest of the pane.
  painter.setClipRegion(event->region());
  painter.fillRect(rect(), palette().color(QPalette::Button));
  // A free place shows only the background.
  if (pane == StatusBarModel::kPaneCount) return;
  const int inset = CZelStatusBarWidget::kInset;
  const QRect inner = rect().adjusted(inset, inset, -inset, -inset);
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QString::fromStdString(model.Text(pane)));
  const int edge = model.DrawnEdge(pane);
  // The model's edge is in the place's own pixels and Draw passes kInset as the bar's left, so an
  // edge at inner.left() or -1 inverts nothing.
  if (model.HasBar(pane) && edge > inner.left()) {
    // White under Difference turns every covered pixel into its inverse.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(QRect(inner.left(), inner.top(), edge - inner.left(), inner.height()), Qt::white);
  }
}

// ---------------------------------------------------------------- the bar

CZelStatusBarWidget::CZelStatusBarWidget(QWidget* parent) : QStatusBar(parent) {
  // Every progress pane gets this width whatever its text, so the pane does not change width as
  // its texts change.
  m_progressWidth = fontMetrics().horizontalAdvance(QString::fromLatin1(StatusBarModel::kWidthSample));
  for (int place = 1; place <= StatusBarModel::kPlaces; ++place) {
    auto* widget = new StatusPlace(*this, place);
    widget->hide();
    addPermanentWidget(widget);
    // m_places[place - 1] holds the widget for place `place`; each starts hidden until Sync finds
    // a pane for it.
    m_places[place - 1] = widget;
  }
  // A menu or tool bar tip ends with an empty message: the bar says it is
  // idle again instead of going blank.
  connect(this, &QStatusBar::messageChanged, this, [this](const QString& message) {
    if (message.isEmpty()) showMessage(QString::fromLatin1(kIdleText));
  });
}

void CZelStatusBarWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    m_progressWidth = fontMetrics().horizontalAdvance(QString::fromLatin1(StatusBarModel::kWidthSample));
    // Forgetting what each place shows makes Sync resize and repaint every shown place with the
    // new font.
    for (Shown& s : m_shown) s = Shown{};
    Sync();
  }
  QStatusBar::changeEvent(event);
}

void CZelStatusBarWidget::Sync() {
  for (int place = 1; place <= StatusBarModel::kPlaces; ++place) {
    StatusPlace* widget = m_places[place - 1];
    Shown& shown = m_shown[place - 1];
    const Pane pane = m_model.PaneAt(place);
    if (pane == StatusBarModel::kPaneCount) {
      if (!widget->isHidden()) {
        widget->hide();
        // m_moreChanged tells RepaintNow that more than strips must be painted.
        m_moreChanged = true;
      }
      shown = Shown{};
      continue;
    }
    const std::string& text = m_model.Text(pane);
    // A place that already shows this pane and text is as it should be; this
    // runs at every progress step.
    if (!widget->isHidden() && shown.pane == pane && shown.text == text) continue;
    m_moreChanged = true;
    const int content =
        m_model.HasBar(pane) ? m_progressWidth : widget->fontMetrics().horizontalAdvance(QString::fromStdString(text));
    const int width = content + 2 * kInset;
    // Setting the width only when it differs avoids a layout change at each call.
    if (widget->width() != width || widget->minimumWidth() != width) widget->setFixedWidth(width);
    if (widget->isHidden()) widget->show();
    if (shown.pane != pane || shown.text != text) {
      widget->update();
      shown.pane = pane;
      shown.text = text;
    }
  }
}

void CZelStatusBarWidget::Draw(Pane pane) {
  // Sync runs first, so the place is shown and has its final width before Advance measures it.
  Sync();
  const int place = m_model.PlaceOf(pane);
  // A pane that found no free place is not drawn.
  if (place == 0) return;
  StatusPlace* widget = m_places[place - 1];
  const StatusBarModel::Step step = m_model.Advance(pane, kInset, widget->width() - kInset);
  if (step.restart) {
    widget->update();
    m_moreChanged = true;
  } else if (step.to > step.from) {
    const QRect strip(step.from, 0, step.to - step.from, widget->height());
    widget->update(strip);
    // The strip is kept in the bar's coordinates because RepaintNow repaints the bar, not the
    // place.
    m_strips += strip.translated(widget->pos());
  }
}

void CZelStatusBarWidget::Hide(Pane pane) {
  m_model.Hide(pane);
  Sync();
}

void CZelStatusBarWidget::ShowRunPane() {
  // When the pane is already shown there is nothing to do, and Sync is not run.
  if (m_model.IsShown(StatusBarModel::kRun)) return;
  m_model.Show(StatusBarModel::kRun);
  Sync();
}
void CZelStatusBarWidget::HideRunPane() { Hide(StatusBarModel::kRun); }
void CZelStatusBarWidget::ClearProgress() { Hide(StatusBarModel::kLoadSave); }
// The Flag Assistant also uses the size pane, so only it is hidden here; ClearImageSize hides the
// size.
void CZelStatusBarWidget::HideSizePane() { Hide(StatusBarModel::kFlagAssist); }
void CZelStatusBarWidget::ClearCoordinates() { Hide(StatusBarModel::kCoordinates); }
void CZelStatusBarWidget::ClearImageSize() { Hide(StatusBarModel::kSize); }

void CZelStatusBarWidget::ShowCoordinates(double x, double y) {
  m_model.ShowCoordinates(x, y);
  Sync();
}
void CZelStatusBarWidget::SetCoordinates(double x, double y) {
  m_model.SetCoordinates(x, y);
  Sync();
}
void CZelStatusBarWidget::ShowImageSize(int width, int height) {
  m_model.ShowImageSize(width, height);
  Sync();
}

void CZelStatusBarWidget::ShowRunProgress(int stage, int percent) { Draw(m_model.ShowRunProgress(stage, percent)); }
void CZelStatusBarWidget::ShowMatchProgress(int stage, int percent) { Draw(m_model.ShowMatchProgress(stage, percent)); }
void CZelStatusBarWidget::ShowColorProgress(int percent) { Draw(m_model.ShowColorProgress(percent)); }
void CZelStatusBarWidget::ShowWarpFactorsProgress(int percent) { Draw(m_model.ShowWarpFactorsProgress(percent)); }
void CZelStatusBarWidget::ShowLensTuneProgress(int percent) { Draw(m_model.ShowLensTuneProgress(percent)); }
void CZelStatusBarWidget::ShowResultLoadProgress(int number, int percent) {
  Draw(m_model.ShowResultLoadProgress(number, percent));
}
void CZelStatusBarWidget::ShowResultSaveProgress(int number, int percent) {
  Draw(m_model.ShowResultSaveProgress(number, percent));
}
void CZelStatusBarWidget::ShowLoadProgress(int number, int percent) { Draw(m_model.ShowLoadProgress(number, percent)); }
void CZelStatusBarWidget::ShowSaveProgress(int number, int percent) { Draw(m_model.ShowSaveProgress(number, percent)); }
void CZelStatusBarWidget::ShowLensTuneProgress2(int percent) { Draw(m_model.ShowLensTuneProgress2(percent)); }
void CZelStatusBarWidget::ShowFlagAssistProgress(uint32_t idAndImage, int percent) {
  Draw(m_model.ShowFlagAssistProgress(idAndImage, percent));
}

void CZelStatusBarWidget::RepaintNow() {
  // A load on the user-interface thread asks for this at every percent: new
  // strips alone are painted then, not the whole bar and its text again, and
  // no more often than a screen refreshes (those waiting are already marked
  // for the next paint).
  if (!m_moreChanged && !m_strips.isEmpty()) {
    // Within kStripPaintMs of the last paint the strips stay pending and are painted with the next
    // paint Qt delivers or by a later call.
    if (m_sincePaint.isValid() && m_sincePaint.elapsed() < kStripPaintMs) return;
    repaint(m_strips);
  } else {
    // When anything else changed, or nothing is pending at all, the whole bar is repainted.
    repaint();
  }
  m_sincePaint.start();
  m_strips = QRegion();
  m_moreChanged = false;
}

}  // namespace rovane
