// Preferences dialog.
#include "outside/vtoqt_quillet/preferences_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "outside/comms_quillet/proxy_config.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"
#include "outside/vtoqt_quillet/trevolt_shared_settings.h"

namespace {

// Builds a settings dialog from rows that callers add one by one. A row names its group;
// groupBox() finds or makes that box on the newest page, and the row goes into the box's layout. A
// bound row fills its field when it is added and appends a closure to writeOnAccept_, which
// accept() runs before the dialog closes, so a rejected dialog leaves the variables alone. On the
// first show the pending layouts run, the dialog takes the size of its contents, and showEvent()
// then fits it into the screen.
constexpr int kMaxPort = 65535;

// The scroll area of the pages: it asks for the whole of its contents, so
// the dialog opens at its contents' size where the screen has room, and at
// least for their width beside a vertical scroll bar, so that a dialog cut
// in height scrolls only up and down.
class PagesScrollArea : public QScrollArea {
public:
    explicit PagesScrollArea(QWidget* parent) : QScrollArea(parent) {}

    QSize sizeHint() const override {
        // The base hint is capped by the font's height, too small for long pages, so it serves
        // only while no widget is set.
        if (widget() == nullptr) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        // The larger of hint and minimum counts in each direction: a hint of 400 x 900 with a
        // minimum of 420 x 300 gives 420 x 900, plus the frame on both sides.
        return widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) + QSize(frame, frame);
    }
    QSize minimumSizeHint() const override {
        // Only the width is replaced. The height stays at the base class's small minimum, which is
        // what lets the dialog become shorter than its pages.
        QSize minimum = QScrollArea::minimumSizeHint();
        // Room for the bar is reserved even while it is hidden: contents 400 wide and a bar 16
        // wide give 416 without a frame, so the bar covers no field when it appears.
        if (widget() != nullptr)
            minimum.setWidth(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() +
                             2 * frameWidth());
        return minimum;
    }
};

// The host names of a comma-separated text, trimmed, without empty ones.
QStringList hostList(const QString& text) {
    QStringList hosts;
    // The text "alpha, , beta," gives alpha and beta. An empty text splits into one empty part,
    // which is dropped, so the list is empty.
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString host = part.trimmed();
        if (!host.isEmpty()) hosts.append(host);
    }
    return hosts;
}

}  // namespace

PreferencesWidget::PreferencesWidget(const QString& title, QWidget* parent)
    : QDialog(parent), pages_(new SlidingStackedSelectorWidget(this)) {
    setWindowTitle(title);
    pages_->selector()->hide();  // shown from the second page on
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK has to reach this class's accept(), as the write-back happens there.
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesWidget::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PreferencesWidget::reject);
    // The pages scroll where the screen cannot hold them; the buttons stay
    // below, always in reach.
    pagesArea_ = new PagesScrollArea(this);
    pagesArea_->setObjectName(QStringLiteral("pagesScrollArea"));
    pagesArea_->setFrameShape(QFrame::NoFrame);
    // Lets the pages grow with the viewport; otherwise they would keep their own size when the
    // dialog is enlarged.
    pagesArea_->setWidgetResizable(true);
    pagesArea_->setFocusPolicy(Qt::NoFocus);  // the tab order stays that of the rows
    // The scroll area takes over pages_ as its child here, although the dialog was its first
    // parent.
    pagesArea_->setWidget(pages_);
    KELCommon::scrollFormWithWheel(pagesArea_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pagesArea_, 1);
    layout->addWidget(buttons);
}

void PreferencesWidget::setVisible(bool visible) {
    // resize() sets WA_Resized, so a size chosen by the caller is respected, and the size set
    // below makes later shows skip this branch and keep what the user chose.
    if (visible && !isVisible() && !testAttribute(Qt::WA_Resized)) {
        // The first show: the whole of the pages where the screen has room
        // (the toolkit would cut a window to two thirds of its screen; the
        // fit when it shows cuts it to the available area). The layouts of
        // the rows added since the dialog was built run first, innermost
        // first, as the event loop has not run them yet.
        KELCommon::activateLayouts(pages_);
        resize(sizeHint());
    }
    QDialog::setVisible(visible);
}

void PreferencesWidget::showEvent(QShowEvent* event) {
    // The base class goes first because it places the dialog; a fit done before that could be
    // undone by the placing.
    QDialog::showEvent(event);
    // The toolkit's show of a window restored from the minimised state is
    // spontaneous: the dialog stays where the user put it.
    if (!event->spontaneous()) KELCommon::fitWindowIntoItsScreen(this);
}

int PreferencesWidget::addPage(const QString& title, const QIcon& icon) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);  // group boxes go above it
    // One list is added per page in the same step, so groups_.last() belongs to the page that
    // groupBox() fetches as the last one.
    groups_.append(QList<QGroupBox*>());
    const int index = pages_->addPage(title, icon, page);
    pages_->selector()->setVisible(pages_->count() > 1);
    return index;
}

// Looks only at the newest page: a title already used on an earlier page gets a second box of its
// own here.
QGroupBox* PreferencesWidget::groupBox(const QString& group) {
    if (groups_.isEmpty()) addPage(tr("General"), QIcon());
    for (QGroupBox* box : groups_.last())
        if (box->title() == group) return box;
    QWidget* page = pages_->page(pages_->count() - 1);
    auto* box = new QGroupBox(group, page);
    new QVBoxLayout(box);
    // The cast holds because addPage() gives its pages a QVBoxLayout.
    auto* pageLayout = static_cast<QVBoxLayout*>(page->layout());
    // The last layout entry is the page's stretch. With two boxes the count is 3, so the new box
    // goes in at 2 and the stretch moves to 3, which keeps the boxes at the top.
    pageLayout->insertWidget(pageLayout->count() - 1, box);
    groups_.last().append(box);
    return box;
}

QVBoxLayout* PreferencesWidget::groupLayout(const QString& group) {
    // groupBox() gives a new box a QVBoxLayout, which the cast relies on. The row builders get the
    // box back through the layout's parentWidget().
    return static_cast<QVBoxLayout*>(groupBox(group)->layout());
}

// The group's layout is fetched only inside a known branch, so an unknown number leaves no empty
// box or page behind.
bool PreferencesWidget::addDefaultPref(int pref, const QString& group) {
    if (pref == kPrefConfirmOnQuit)
        addConfirmOnQuitRow(groupLayout(group));
    else if (pref == kPrefProxy)
        addProxyRows(groupLayout(group));
    else
        return false;
    return true;
}

bool PreferencesWidget::addGlobalPref(int setting, const QString& group) {
    if (setting != kGlobalPrefColourScheme) return false;
    addColourSchemeRow(groupLayout(group));
    return true;
}

QCheckBox* PreferencesWidget::addCheckBox(const QString& label, bool* member, const QString& group,
                                          const QString& toolTip) {
    QVBoxLayout* layout = groupLayout(group);
    auto* box = new QCheckBox(label, layout->parentWidget());
    box->setToolTip(toolTip);
    // The closure keeps the raw pointer, so the variable must live until the dialog is accepted.
    // With a null member the row is unbound, and the caller reads the returned box itself.
    if (member) {
        box->setChecked(*member);
        writeOnAccept_.append([box, member] { *member = box->isChecked(); });
    }
    layout->addWidget(box);
    return box;
}

QLineEdit* PreferencesWidget::addLineEdit(const QString& label, QString* member, const QString& group,
                                          int maxLength, int type, const QString& emptyText,
                                          const QString& lastText) {
    QVBoxLayout* layout = groupLayout(group);
    QWidget* box = layout->parentWidget();
    auto* edit = new QLineEdit(box);
    // The limit is set before the text, so it also cuts the starting value: with a limit of 4,
    // "abcdef" shows as "abcd", and accepting writes that back.
    if (maxLength > 0) edit->setMaxLength(maxLength);
    edit->setPlaceholderText(emptyText);
    if (member) {
        edit->setText(*member);
        writeOnAccept_.append([edit, member] { *member = edit->text(); });
    }
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, box));
    row->addWidget(edit, 1);
    if (type == kLineEditFolder) {
        auto* browse = new QToolButton(box);
        browse->setText(QStringLiteral("..."));
        browse->setToolTip(tr("Choose a folder"));
        row->addWidget(browse);
        connect(browse, &QToolButton::clicked, this, [this, edit, label] {
            // Opens at the folder now in the field, with the row's label as caption. Cancelling
            // leaves the field as it is, and a choice changes only the field until the dialog is
            // accepted.
            QFileDialog dialog(this, label, edit->text());
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                edit->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
        });
    }
    layout->addLayout(row);
    if (!lastText.isEmpty()) {
        auto* note = new QLabel(lastText, box);
        note->setWordWrap(true);
        QFont font = note->font();
        font.setItalic(true);
        note->setFont(font);
        layout->addWidget(note);
    }
    return edit;
}

void PreferencesWidget::addWidget(QWidget* widget, const QString& group) {
    // The null check comes first, so a null widget does not create the group either.
    if (widget) groupLayout(group)->addWidget(widget);
}

void PreferencesWidget::addStretch(const QString& group) { groupLayout(group)->addStretch(1); }

void PreferencesWidget::accept() {
    // Runs before the base class ends exec(), so the caller finds the new values when exec()
    // returns. With two rows bound to one variable, the row added later wins.
    for (const std::function<void()>& write : writeOnAccept_) write();
    QDialog::accept();
}

void PreferencesWidget::addConfirmOnQuitRow(QVBoxLayout* layout) {
    auto* box =
        new QCheckBox(tr("Ask for confirmation before exiting %1").arg(PROGRAM_NAME), layout->parentWidget());
    box->setChecked(confirmOnQuit);
    writeOnAccept_.append([box] { confirmOnQuit = box->isChecked(); });
    layout->addWidget(box);
}

void PreferencesWidget::addProxyRows(QVBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    const ProxyConfig& proxy = ProxyConfig::getInstance();
    auto* mode = new QComboBox(parent);
    // The mode travels as item data, so writing does not depend on the item's position; the
    // starting index below does, and needs the manual entry to stay at 1.
    mode->addItem(tr("No proxy"), int{ProxyConfig::kNoProxy});
    mode->addItem(tr("Manual proxy"), int{ProxyConfig::kManualProxy});
    // A mode other than manual is shown as "No proxy".
    mode->setCurrentIndex(proxy.getApplicationProxyConfig() == ProxyConfig::kManualProxy ? 1 : 0);
    auto* host = new QLineEdit(proxy.getApplicationProxyHost(), parent);
    auto* port = new QSpinBox(parent);
    port->setRange(0, kMaxPort);
    // The special text replaces the range's minimum, so port 0 reads as "none".
    port->setSpecialValueText(tr("none"));
    port->setValue(proxy.getApplicationProxyPort());
    // hostList() undoes this join on accept, trimming the blank after each comma.
    auto* noProxy = new QLineEdit(proxy.getApplicationNoProxyFor().join(QStringLiteral(", ")), parent);
    noProxy->setPlaceholderText(tr("host names separated by commas"));
    auto* form = new QFormLayout;
    form->addRow(tr("Proxy:"), mode);
    form->addRow(tr("Host:"), host);
    form->addRow(tr("Port:"), port);
    form->addRow(tr("No proxy for:"), noProxy);
    layout->addLayout(form);
    // Disabled fields keep their contents, and the closure below writes them in both modes, so a
    // host typed earlier survives a switch to "No proxy".
    auto showMode = [mode, host, port, noProxy] {
        const bool manual = mode->currentData().toInt() == ProxyConfig::kManualProxy;
        for (QWidget* field :
             {static_cast<QWidget*>(host), static_cast<QWidget*>(port), static_cast<QWidget*>(noProxy)})
            field->setEnabled(manual);
    };
    connect(mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, showMode);
    // The starting index was set before the connection, so the fields need this one direct call to
    // match it.
    showMode();
    writeOnAccept_.append([mode, host, port, noProxy] {
        ProxyConfig& config = ProxyConfig::getInstance();
        config.setApplicationProxyConfig(mode->currentData().toInt());
        config.setApplicationProxyHost(host->text().trimmed());
        config.setApplicationProxyPort(port->value());
        config.setApplicationNoProxyFor(hostList(noProxy->text()));
    });
}

void PreferencesWidget::addColourSchemeRow(QVBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    auto* schemes = new QComboBox(parent);
    // The id is kept as item data and is what gets stored, so the translated name serves for
    // display only.
    for (const KelColourScheme& scheme : kKelColourSchemes) schemes->addItem(tr(scheme.name), scheme.id);
    schemes->setCurrentIndex(schemes->findData(readSharedColourScheme()));
    auto* form = new QFormLayout;
    form->addRow(tr("Colour scheme:"), schemes);
    layout->addLayout(form);
    // Choosing an entry has no effect by itself: the scheme is stored and applied to the program
    // only on accept.
    writeOnAccept_.append([schemes] {
        const int id = schemes->currentData().toInt();
        writeSharedColourScheme(id);
        applyColourScheme(id);
    });
}
