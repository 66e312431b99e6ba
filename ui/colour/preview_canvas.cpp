/*
 * Draws a borrowed image scaled by `zoom_` and lets the surrounding scroll area do the panning.
 * The widget's size is the scaled image size, so a new image or zoom goes through Resize, which in
 * turn sets the range of the scroll bars. Zoom steps, fitting and the wheel all end in SetZoom,
 * which clamps, restores the anchor and emits ZoomChanged. Dragging only moves the scroll bars.
 */
#include "ui/colour/preview_canvas.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace colour {

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background, so paintEvent has to fill the whole exposed rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::OpenHandCursor);
  setFocusPolicy(Qt::NoFocus);  // the scroll area takes the keys
}

QScrollArea* PreviewCanvas::Area() const {
  // The canvas is the scroll area's widget: canvas -> viewport -> area.
  QWidget* viewport = parentWidget();
  return viewport != nullptr ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

void PreviewCanvas::SetImage(const QImage* image) {
  // An empty image counts as none, which keeps the divisions by its width and height in ZoomToFit
  // away from zero.
  if (image != nullptr && image->isNull()) image = nullptr;
  image_ = image;
  Resize();
  update();
}

void PreviewCanvas::SetPlaceholder(const QString& text) {
  placeholder_ = text;
  update();
}

QSize PreviewCanvas::sizeHint() const {
  if (image_ == nullptr) return QSize(320, 320);
  // At least one pixel each way: an image 10 wide at zoom 1/32 would round to 0.
  return QSize(std::max(1, static_cast<int>(std::lround(image_->width() * zoom_))),
               std::max(1, static_cast<int>(std::lround(image_->height() * zoom_))));
}

void PreviewCanvas::Resize() {
  if (image_ == nullptr) {
    if (QScrollArea* area = Area()) {
      resize(area->viewport()->size());
    }
    return;
  }
  resize(sizeHint());
}

void PreviewCanvas::SetZoom(double zoom, QPoint anchor) {
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  QScrollArea* area = Area();
  // A negative x stands for the default anchor. The centre is the scroll offset plus half the
  // viewport: offset 200 in a viewport 400 wide gives 400.
  if (anchor.x() < 0 && area != nullptr) {
    anchor = QPoint(area->horizontalScrollBar()->value() + area->viewport()->width() / 2,
                    area->verticalScrollBar()->value() + area->viewport()->height() / 2);
  }
  // The image point under the anchor, and where the anchor sits in the view.
  const double image_x = anchor.x() / zoom_, image_y = anchor.y() / zoom_;
  // Taken before the resize, which can itself move the scroll bars.
  const int view_x = area != nullptr ? anchor.x() - area->horizontalScrollBar()->value() : 0;
  const int view_y = area != nullptr ? anchor.y() - area->verticalScrollBar()->value() : 0;
  zoom_ = zoom;
  // Has to precede the scroll bar changes, since setValue clamps to a range that follows the
  // canvas size. Going from zoom 1 to 2 with anchor 400 and offset 200, the point sits 200 into
  // the view and the new offset is 800 - 200 = 600.
  Resize();
  if (area != nullptr) {
    area->horizontalScrollBar()->setValue(static_cast<int>(std::lround(image_x * zoom_)) - view_x);
    area->verticalScrollBar()->setValue(static_cast<int>(std::lround(image_y * zoom_)) - view_y);
  }
  update();
  emit ZoomChanged(zoom_);
}

// Two steps double the zoom.
void PreviewCanvas::ZoomIn() { SetZoom(zoom_ * std::sqrt(2.0)); }
void PreviewCanvas::ZoomOut() { SetZoom(zoom_ / std::sqrt(2.0)); }

void PreviewCanvas::ZoomToFit() {
  QScrollArea* area = Area();
  if (image_ == nullptr || area == nullptr) return;
  // The viewport's size as if no scroll bars were shown, so bars visible now do not shrink the
  // fit.
  const QSize room = area->maximumViewportSize();
  SetZoom(
      std::min(double(room.width()) / image_->width(), double(room.height()) / image_->height()));
}

void PreviewCanvas::paintEvent(QPaintEvent* event) {
  ++paint_count_;
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().color(QPalette::Dark));
  if (image_ == nullptr) {
    painter.setPen(palette().color(QPalette::BrightText));
    painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                     placeholder_);
    return;
  }
  // Only the exposed part is drawn; smoothing only when shrinking, so that
  // single pixels stay crisp squares when zoomed in.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1);
  painter.setClipRect(event->rect());
  painter.scale(zoom_, zoom_);
  painter.drawImage(0, 0, *image_);
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // Global coordinates, because the canvas moves under the pointer while it is dragged and local
  // ones would shift with it.
  drag_from_ = event->globalPosition().toPoint();
  setCursor(Qt::ClosedHandCursor);
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
  QScrollArea* area = Area();
  if (!dragging_ || area == nullptr) return QWidget::mouseMoveEvent(event);
  const QPoint now = event->globalPosition().toPoint();
  const QPoint delta = now - drag_from_;
  drag_from_ = now;
  // Subtracted so that the image follows the pointer: a drag to the right lowers the offset.
  area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() - delta.x());
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() - delta.y());
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  setCursor(Qt::OpenHandCursor);
}

void PreviewCanvas::wheelEvent(QWheelEvent* event) {
  // Without Ctrl the base class ignores the event, which passes it on to the scroll area for
  // scrolling.
  if (!(event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(event);
  // One wheel notch is 120 units, so 240 gives two steps.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) return;
  SetZoom(zoom_ * std::pow(std::sqrt(2.0), steps), event->position().toPoint());
  event->accept();
}

}  // namespace colour
