#include "ui/dialogs.h"

#include "core/fspath.h"
#include "platform/folderpicker.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace velmora::ui {

namespace {

// A reading width like the toolkit's own boxes; longer lines wrap.
constexpr int kTextWidth = 560;
constexpr int kMinTextWidth = 240;
// What the window system adds around a box (title bar, borders), kept free
// on the screen.
constexpr int kFrameRoom = 64;

QStyle::StandardPixmap standardPixmap(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return QStyle::SP_MessageBoxInformation;
        case Icon::Warning:
            return QStyle::SP_MessageBoxWarning;
        case Icon::Error:
            return QStyle::SP_MessageBoxCritical;
        case Icon::None:
            break;
    }
    return QStyle::SP_CustomBase;
}

int widestLine(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, fm.horizontalAdvance(line));
    }
    return widest + 1;
}

}  // namespace

std::unique_ptr<QDialog> messageBox(QWidget* owner, Icon icon, const QString& title,
                                    const QString& text) {
    auto box = std::make_unique<QDialog>(owner);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setWindowTitle(title);

    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("messageText"));
    // An error text is shown as it came, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The operator may copy an error out of the box.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("messageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(label);

    auto* row = new QHBoxLayout;
    if (icon != Icon::None) {
        QStyle* style = box->style();
        const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
        auto* iconLabel = new QLabel;
        iconLabel->setPixmap(
            style->standardIcon(standardPixmap(icon), nullptr, box.get()).pixmap(size, size));
        row->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    row->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    auto* v = new QVBoxLayout(box.get());
    v->addLayout(row);
    v->addWidget(buttons);

    // The text area at its natural size, then cut to what the screen leaves;
    // what is cut scrolls.
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen->availableGeometry().size() - QSize(kFrameRoom, kFrameRoom);
    const int bar = box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    int width = std::clamp(widestLine(label->fontMetrics(), text), kMinTextWidth, kTextWidth);
    scroll->setFixedSize(width, label->heightForWidth(width));
    box->adjustSize();
    if (const int over = box->width() - room.width(); over > 0) {
        width = std::max(width - over, 1);
    }
    int height = label->heightForWidth(width);
    // A word wider than the area (a long path) scrolls sideways.
    if (label->minimumSizeHint().width() > width) height += bar;
    scroll->setFixedSize(width, height);
    box->adjustSize();
    if (const int over = box->height() - room.height(); over > 0) {
        scroll->setFixedSize(width + bar, std::max(height - over, 1));
        box->adjustSize();
    }
    ok->setFocus();
    return box;
}

void MessageBoxes::message(QWidget* owner, Icon icon, const QString& title, const QString& text) {
    messageBox(owner, icon, title, text)->exec();
}

core::Result<QString> MessageBoxes::openFile(QWidget* owner, const QString& title,
                                             const QString& filter, const QString& initial) {
    // The toolkit's dialog never changes the working folder.
    return QDir::toNativeSeparators(QFileDialog::getOpenFileName(owner, title, initial, filter));
}

core::Result<QString> MessageBoxes::pickFolder(QWidget* owner, const QString& title) {
#ifdef _WIN32
    void* handle = owner ? reinterpret_cast<void*>(owner->winId()) : nullptr;
    auto chosen = platform::browseFolder(handle, title.toStdString());
    if (!chosen) return core::fail(QString::fromStdString(chosen.error()));
    return core::pathString(*chosen);
#else
    return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(owner, title));
#endif
}

core::Result<QString> BrowseFolder(QWidget* owner, const QString& title, DialogService& dialogs) {
    if (auto ok = platform::checkDialogTitle(title.toStdString()); !ok) {
        return core::fail(QString::fromStdString(ok.error()));
    }
    return dialogs.pickFolder(owner, title);
}

}  // namespace velmora::ui
