#include "Lumarch/UserInterface/Organising/KyImageLabelHeader.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"

namespace {
void setTextColour(QLabel* label, int r, int g, int b) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(r, g, b));
  label->setPalette(p);
}
}  // namespace

KyImageLabelHeader::KyImageLabelHeader(QWidget* parent) : QWidget(parent) {
  setObjectName("KyImageLabelHeader");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(25, 8, 25, 8);
  row->setSpacing(10);
  icon_ = new QLabel(this);
  count_ = new QLabel(this);
  memory_ = new QLabel(this);
  select_ = new QPushButton(this);
  select_->setFlat(true);
  select_->setCursor(Qt::PointingHandCursor);
  deleteAll_ = new QPushButton(this);
  deleteAll_->setFlat(true);
  deleteAll_->hide();
  QObject::connect(select_, &QPushButton::clicked, this, [this] { onSelect(); });
  QObject::connect(deleteAll_, &QPushButton::clicked, this, [this] { onDelete(); });
  row->addWidget(icon_);
  row->addWidget(count_);
  row->addWidget(memory_);
  row->addStretch(1);
  row->addWidget(deleteAll_);
  row->addWidget(select_);
}

KyImageLabelHeader::~KyImageLabelHeader() {
  if (themeRegistered_) KyThemeManager::sharedInstance().removeDelegate(static_cast<const void*>(this));
}

void KyImageLabelHeader::updateIconWithType(unsigned nodeType, long count, const std::string& memorySize) {
  memorySize_ = memorySize;
  const char* icon = nullptr;
  switch (nodeType) {
    case KyTreeNodeTypes::kPoor:
      icon = "bad_smaller_selected";
      updateDeleteAll();
      deleteAll_->show();
      break;
    case KyTreeNodeTypes::kMedium: icon = "label_title_normal"; deleteAll_->hide(); break;
    case KyTreeNodeTypes::kGood: icon = "label_title_good"; deleteAll_->hide(); break;
    default: break;
  }
  if (icon) {
    iconName_ = icon;
    icon_->setPixmap(QPixmap::fromImage(KyImages::imageNamed(icon, QSize(), KyUtils::isDarkMode())));
  }
  count_->setText(QStringLiteral("%1 项").arg(count));
  memory_->setText(QString::fromStdString(memorySize));
  select_->setFont(KyFont::fontWithName("Arial", 14));
  select_->setStyleSheet("QPushButton { color: rgb(0,124,247); border: none; background: transparent; }");
  select_->setText(QStringLiteral("选择全部"));
  themeChanged(KyUtils::isDarkMode());
  if (!themeRegistered_) {
    themeRegistered_ = true;
    KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [this](bool dark) { themeChanged(dark); });
  }
}

void KyImageLabelHeader::updateSelectButtonTitle(const std::string& title) {
  select_->setText(QString::fromStdString(title));
  select_->update();
}

void KyImageLabelHeader::setDeleteAllImage(const char* name) {
  deleteAll_->setIcon(QIcon(QPixmap::fromImage(KyImages::imageNamed(name, QSize(), KyUtils::isDarkMode()))));
  deleteAll_->setProperty("imageName", QString::fromLatin1(name));
}

void KyImageLabelHeader::updateDeleteAll() {
  setDeleteAllImage("deleteAll_normal");
  deleteAll_->setFont(KyFont::systemFont(12));
  deleteAll_->setText(QStringLiteral("删除全部"));
  deleteAll_->update();
}

void KyImageLabelHeader::onSelect() {
  if (delegate_) delegate_->onSelectButtonClick();
}

void KyImageLabelHeader::onDelete() {
  setDeleteAllImage("deleteAll_active");
  if (delegate_) delegate_->onClickDeleteAll();
  setDeleteAllImage("deleteAll_normal");
}

void KyImageLabelHeader::themeChanged(bool dark) {
  if (dark) {
    setTextColour(count_, 205, 205, 205);
    setTextColour(memory_, 205, 205, 205);
  } else {
    setTextColour(count_, 51, 51, 51);
    setTextColour(memory_, 205, 205, 205);
  }
}

KyImageLabelFlowLayout::KyImageLabelFlowLayout() {
  itemSize = {106, 106};
  minimumInteritemSpacing = 18;
  minimumLineSpacing = 1;
  sectionInset.top = 0;
  sectionInset.left = 25;
  sectionInset.bottom = 27;
  sectionInset.right = 25;
}
