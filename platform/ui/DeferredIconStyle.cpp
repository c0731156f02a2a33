#include "platform/ui/DeferredIconStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace platform::ui {
namespace {

// An icon engine that asks for the real icon the first time it is needed, then answers as that icon does. What a
// widget asks while it is only being built (whether there is an icon, its name) is answered without it.
class DeferredIconEngine : public QIconEngine {
 public:
  explicit DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
    icon().addPixmap(pixmap, mode, state);
  }
  void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    icon().addFile(fileName, size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QString key() const override { return QStringLiteral("DeferredIconEngine"); }
  QIconEngine* clone() const override {
    auto* copy = new DeferredIconEngine(make_);
    copy->icon_ = icon_;
    return copy;
  }
  // The style's standard icons all exist; answering so keeps a button that is only laid out from reading it.
  bool isNull() override { return icon_ ? icon_->isNull() : false; }

 private:
  QIcon& icon() {
    if (!icon_) icon_ = make_();
    return *icon_;
  }

  std::function<QIcon()> make_;
  std::optional<QIcon> icon_;
};

}  // namespace

DeferredIconStyle::DeferredIconStyle(QStyle* base) : QProxyStyle(base) {}

QIcon DeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                      const QWidget* widget) const {
  // The option is the caller's, gone by the time the icon is read: only the icons asked for without one are
  // deferred. The widget may be gone too; the base style is asked without it then.
  if (option != nullptr) return QProxyStyle::standardIcon(standardIcon, option, widget);
  QPointer<QWidget> owner(const_cast<QWidget*>(widget));
  QPointer<DeferredIconStyle> self(const_cast<DeferredIconStyle*>(this));
  return QIcon(new DeferredIconEngine([self, owner, standardIcon] {
    return self ? self->baseStyle()->standardIcon(standardIcon, nullptr, owner.data()) : QIcon();
  }));
}

}  // namespace platform::ui
