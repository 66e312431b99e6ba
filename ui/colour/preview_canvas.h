// The separation preview's drawing surface inside a QScrollArea: shows an
// image at a zoom factor (its size is the image's times the zoom, so the
// scroll area pans it), pans by dragging with the left button, and zooms
// with Ctrl and the mouse wheel about the pointer.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

class QScrollArea;

namespace colour {

class PreviewCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewCanvas(QWidget* parent = nullptr);

  // The image to show, owned by the caller, who keeps it alive (or calls
  // SetImage again) and calls update() after drawing into it. A pointer, not
  // a copy: a shared copy would make every redraw of a 1920 x 3000 preview
  // detach (copy 23 MB) first. Null shows the placeholder.
  void SetImage(const QImage* image);
  // What to show while there is no image.
  void SetPlaceholder(const QString& text);

  double zoom() const { return zoom_; }
  // Zooms to `zoom` (clamped to kMinZoom..kMaxZoom), keeping the image point
  // under `anchor` (canvas coordinates; default: the visible centre) in place.
  void SetZoom(double zoom, QPoint anchor = QPoint(-1, -1));
  void ZoomIn();
  void ZoomOut();
  // The largest zoom at which the whole image fits the scroll area.
  void ZoomToFit();

  // Number of paints so far (for measuring a refresh up to its repaint).
  int paint_count() const { return paint_count_; }

  static constexpr double kMinZoom = 1.0 / 32;
  static constexpr double kMaxZoom = 16;

 signals:
  void ZoomChanged(double zoom);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  QSize sizeHint() const override;

 private:
  QScrollArea* Area() const;
  void Resize();

  const QImage* image_ = nullptr;
  QString placeholder_;
  double zoom_ = 1;
  bool dragging_ = false;
  QPoint drag_from_;
  int paint_count_ = 0;
};

}  // namespace colour
