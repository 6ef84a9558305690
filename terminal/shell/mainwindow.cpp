/*
 * Builds and drives the main frame window. FormCreate reads the edition and sets up the channel
 * components with their port adapters, the settings and reference data, and the MainLogic that
 * holds all state; it then builds the announcement strip, the MDI area, the status panels, the
 * menus and the function bar. refresh copies MainLogic's state into the widgets, and every menu
 * item and button goes through menuTriggered, which opens windows by tag from their window rows. A
 * child window is either an MDI sub-window marked with a "tag" property or an entry of outside_ (a
 * dock or a top-level window), and frameOfTag searches them in that order. The destructor deletes
 * every child before the logic, because children leave the logic's registry as they go.
 */
#include "mainwindow.h"

#include "channel/tfixfile.h"
#include "channel/tfixmsg.h"
#include "controls/announcestrip.h"
#include "controls/cp950.h"
#include "controls/printpreview.h"
#include "shell/dialogs.h"
#include "shell/fixsetup.h"
#include "shell/groupdialog.h"
#include "shell/inifile.h"
#include "shell/login.h"
#include "shell/login_flow.h"
#include "shell/logsink.h"
#include "shell/mainwindow_adapters.h"
#include "shell/mainwindow_logic.h"
#include "shell/refdata.h"
#include "shell/session_services.h"
#include "shell/settings.h"
#include "shell/syslog.h"
#include "shell/windowtable.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

namespace {
// Short wrapper used for every literal caption here, all of them UTF-8 source text.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Runs an action when the watched widget is double-clicked.
class DoubleClickFilter : public QObject {
  public:
    DoubleClickFilter(QObject *parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}
    // Consumes the double click, so the watched widget never sees it; every other event passes on
    // unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            action_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> action_;
};

// Only a widget that is a DispatchTarget has a handle text; any other widget, or a null pointer,
// gives an empty string.
std::string handleTextOf(QWidget *w) {
    if (auto *t = dynamic_cast<DispatchTarget *>(w)) return WindowRegistry::HandleText(t);
    return std::string();
}
} // namespace

// options_ is moved in before FormCreate runs, because setProgramUI and the later steps read it.
TfrmQAXMain::TfrmQAXMain(StartOptions options, QWidget *parent)
    : QMainWindow(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("TfrmQAXMain"));
    FormCreate();
}

// The order of steps matters: the two own windows leave the table, the log sink that points at the
// log window is dropped, and the logic stops using this frame as its view, all before any widget
// is deleted.
TfrmQAXMain::~TfrmQAXMain() {
    unregisterWindow(svc::tag::systemLog);
    unregisterWindow(svc::tag::fixSetup);
    shelllog::install({});
    if (logic_) logic_->setView(nullptr);
    // The login window is tested first because it may already be gone.
    if (login_) delete login_.data();
    // Children go before the logic whose registry they leave.
    for (auto &[tag, frame] : outside_)
        delete frame.data();
    if (mdi_) {
        // Every sub-window still alive, including closed ones whose deletion is pending: a
        // child destroyed after the logic would leave a registry that no longer exists.
        QList<QPointer<QMdiSubWindow>> children;
        // The sub-windows are gathered as QPointers, so any sub-window destroyed by an earlier
        // deletion reads as null, and deleting null does nothing.
        for (QMdiSubWindow *w : mdi_->findChildren<QMdiSubWindow *>())
            children.append(w);
        for (const QPointer<QMdiSubWindow> &w : children)
            delete w.data();
    }
    // The log window goes after every child, and the logic goes last of all.
    delete syslog_.data();
    logic_.reset();
}

bool TfrmQAXMain::tradingEdition() const {
    return edition_ == Edition::Trading;
}

// The edition is not known yet, so the folders are resolved for the Declaration edition only to
// find the settings file. The edition then comes from the edition key of section COMMON, together
// with the command-line arguments passed to ResolveEdition.
void TfrmQAXMain::setProgramUI() {
    AppFolders probe = ResolveFolders(options_.programFile, Edition::Declaration);
    // Installed, the first start copies the default settings before their edition is read.
    if (probe.installed) EnsureSettingsFile(probe);
    IniFile ini(probe.settingsFile);
    EditionChoice choice =
        ResolveEdition(ini.readString("COMMON", kEditionKey, ""), options_.arguments);
    edition_ = choice.edition;
}

void TfrmQAXMain::FormCreate() {
    // 1-2: menu font and edition.
    setProgramUI();
    // 4: the channel components.
    fixMsg_ = std::make_unique<TFIXMSG>();
    fixFile_ = std::make_unique<TFIXFILE>();
    // MainLogic is handed only these ports, never the two channel components themselves.
    msgPort_ = std::make_unique<MsgChannelAdapter>(*fixMsg_);
    filePort_ = std::make_unique<FileChannelAdapter>(*fixFile_);
    // 5-6: folders and the settings file.
    AppFolders folders = ResolveFolders(options_.programFile, edition_);
    EnsureSettingsFile(folders);
    // 8-10: data folders and program files.
    if (!CreateDataFolders(folders, this) || !CheckProgramFiles(folders, this)) return;
    // Installed: the packaged reference data for a first start, the user's folder as the current.
    PrepareUserDataFolder(folders);
    // 11: section COMMON.
    settings_ = std::make_unique<SettingsAdapter>(options_.programFile, edition_);
    refData_ = std::make_unique<ReferenceData>(folders.systemData, edition_);
    refPort_ = std::make_unique<ReferenceAdapter>(*refData_, *settings_);
    // 12: tables, registry, session state, caption.
    logic_ = std::make_unique<MainLogic>(edition_, *msgPort_, *filePort_, *settings_, *refPort_);
    // The frame becomes the logic's view before startUp runs, so the logic can reach the widgets;
    // the destructor clears the view again.
    logic_->setView(this);
    // With DEALDESK_LOG_STDERR set, shell log lines go to standard error from this point, as their
    // level and UTF-8 text; showSystemLog later replaces this sink with one that writes to both
    // places.
    if (qEnvironmentVariableIsSet("DEALDESK_LOG_STDERR")) {
        shelllog::install([](const std::string &text, int level) {
            std::fprintf(stderr, "[%d] %s\n", level, cp950::toUnicode(text).toUtf8().constData());
        });
    }
    logic_->setVersionCaption(tradingEdition() ? "版本 網際網路"
                                               : "測試版[0.41] Zelnet 專屬網路VPN");

    mdi_ = new QMdiArea(this);
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The announcement strip sits above the MDI area, and the MDI area takes all the spare height
    // (stretch 1).
    strip_ = new AnnounceStrip(central);
    layout->addWidget(strip_);
    layout->addWidget(mdi_, 1);
    setCentralWidget(central);
    // Four status panels of equal stretch; refresh colours only the first three, from
    // panelColours.
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setMinimumWidth(160);
        panels_[i]->setAlignment(Qt::AlignCenter);
        statusBar()->addWidget(panels_[i], 1);
    }
    bottom_ = new QLabel(this);
    statusBar()->addPermanentWidget(bottom_);
    createMenus();
    createFunctionBar();
    // Registers the system log and FIX setup rows, whose factories return the frame's own windows
    // rather than new children.
    registerOwnWindows();
    // 13-14: the market-making menu and two buttons hidden (MainLogic's start state).
    resize(1024, 720);
    started_ = true;
    // The first refresh applies MainLogic's start state to the widgets before the strip starts and
    // before startUp opens any window.
    refresh();
    strip_->start();
    // 15: the system message log and the login, after creation.
    logic_->startUp();
}

// Builds the menu bar from the edition's rows: a row whose parent is itself is a top item, and
// every other row goes under its parent. A parent must come before its children, because a child
// whose parent has no menu in tops is skipped.
void TfrmQAXMain::createMenus() {
    const auto &rows = tradingEdition() ? tradingMenuRows() : declarationMenuRows();
    std::map<Menu, QMenu *> tops;
    for (const MenuRow &r : rows) {
        if (r.parent == r.id) {
            // A top menu; the login item lives in the system menu.
            if (r.id == Menu::Login) {
                // The Login row becomes the one action of a top menu captioned 系統, and tops
                // records that menu so that later rows can be placed under it.
                QMenu *m = menuBar()->addMenu(U("系統"));
                tops[r.id] = m;
                QAction *a = m->addAction(U(r.caption));
                actions_[r.id] = a;
                connect(a, &QAction::triggered, this, [this, r] { menuTriggered(r.id, r.tag); });
                continue;
            }
            // These five top rows become plain menu-bar actions with no menu, so any row that
            // names one of them as its parent is skipped.
            if (r.id == Menu::AllocationUpload || r.id == Menu::OrderDetailUpload ||
                r.id == Menu::ComBroadcast || r.id == Menu::ComVersion || r.id == Menu::Version) {
                QAction *a = menuBar()->addAction(U(r.caption));
                actions_[r.id] = a;
                connect(a, &QAction::triggered, this, [this, r] { menuTriggered(r.id, r.tag); });
                continue;
            }
            QMenu *m = menuBar()->addMenu(U(r.caption));
            tops[r.id] = m;
            // The top menu's own action is stored, so refresh can show, hide, enable and disable
            // the whole menu.
            actions_[r.id] = m->menuAction();
            continue;
        }
        QMenu *parentMenu = tops[r.parent];
        if (!parentMenu) continue;
        QAction *a = parentMenu->addAction(U(r.caption));
        actions_[r.id] = a;
        connect(a, &QAction::triggered, this, [this, r] { menuTriggered(r.id, r.tag); });
    }
    // The version action's text gets the edition suffix; menuTriggered shows this same text in the
    // version box.
    QString suffix = tradingEdition() ? U(" 網際網路") : U(" Zelnet");
    if (QAction *v = action(tradingEdition() ? Menu::Version : Menu::ComVersion))
        v->setText(tradingEdition() ? U("版本") + suffix : U("測試版[0.41]") + suffix);
}

// Builds the function bar: one button for each function-bar row, then the quote reminder, the
// three index labels, a spacer and the clock. Each widget stores in its "holder" property the
// QAction that addWidget returned, and refresh reads it back to show or hide the widget.
void TfrmQAXMain::createFunctionBar() {
    pnlFunction = addToolBar(QStringLiteral("pnlFunction"));
    pnlFunction->setObjectName(QStringLiteral("pnlFunction"));
    pnlFunction->setMovable(false);
    for (const MenuRow &r : functionBarRows()) {
        auto *b = new QPushButton(U(r.caption), pnlFunction);
        // 交易價格限制 is a switch: down, the dealing windows check the trade price limits.
        b->setCheckable(r.id == Menu::BtnPriceLimit);
        buttons_[r.id] = b;
        QAction *holder = pnlFunction->addWidget(b);
        b->setProperty("holder", QVariant::fromValue(static_cast<QObject *>(holder)));
        connect(b, &QPushButton::clicked, this, [this, r] { menuTriggered(r.id, r.tag); });
    }
    pnlFunction->addSeparator();
    labQuoteReminder = new QLabel(U("報價提醒"), pnlFunction);
    labQuoteReminder->setObjectName(QStringLiteral("labQuoteReminder"));
    // A widget on a tool bar is shown and hidden through its action.
    auto hold = [](QWidget *w, QAction *a) {
        w->setProperty("holder", QVariant::fromValue(static_cast<QObject *>(a)));
    };
    hold(labQuoteReminder, pnlFunction->addWidget(labQuoteReminder));
    // A double click on the quote reminder opens the quote alarm settings.
    labQuoteReminder->installEventFilter(new DoubleClickFilter(labQuoteReminder, [this] {
        menuTriggered(Menu::QuoteAlarmSettings, svc::tag::quoteAlarm);
    }));
    labIndex = new QLabel(U("Zel指數︰"), pnlFunction);
    labIndexValue = new QLabel(pnlFunction);
    labIndexChange = new QLabel(pnlFunction);
    hold(labIndex, pnlFunction->addWidget(labIndex));
    hold(labIndexValue, pnlFunction->addWidget(labIndexValue));
    hold(labIndexChange, pnlFunction->addWidget(labIndexChange));
    // The expanding spacer pushes the clock to the bar's right end; the clock has no holder, so
    // only hiding the whole bar hides it.
    auto *spacer = new QWidget(pnlFunction);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pnlFunction->addWidget(spacer);
    labClock = new QLabel(pnlFunction);
    pnlFunction->addWidget(labClock);
}

QAction *TfrmQAXMain::action(Menu id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QPushButton *TfrmQAXMain::button(Menu id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

// Merges requests: any number of calls made before the event loop runs lead to one refresh. The
// flag is cleared before refresh runs, so a refresh can queue another one.
void TfrmQAXMain::refreshSoon() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refresh();
    });
}

// Copies MainLogic's state into the widgets; before logic_ exists it returns at once.
void TfrmQAXMain::refresh() {
    if (!logic_) return;
    MainLogic &l = *logic_;
    // A style sheet set again, even the same, polishes the widget anew: set only changes.
    auto setSheet = [](QWidget *w, const QString &sheet) {
        if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
    };
    setWindowTitle(QString::fromStdString(l.state().caption));
    // Each stored action, top menus included, takes the visible and enabled flags of its menu id.
    for (auto &[id, a] : actions_) {
        ItemState st = l.state().menus.get(id);
        a->setVisible(st.visible);
        a->setEnabled(st.enabled);
    }
    // The login item's text follows loginCaption, which is UTF-8, unlike the code page 950 texts
    // below.
    if (QAction *a = action(Menu::Login))
        a->setText(QString::fromStdString(l.state().loginCaption));
    for (auto &[id, b] : buttons_) {
        ItemState st = l.state().menus.get(id);
        // A tool-bar button is hidden through its holder action, but it is enabled and disabled on
        // the button itself.
        if (auto *holder = qobject_cast<QAction *>(b->property("holder").value<QObject *>()))
            holder->setVisible(st.visible);
        b->setEnabled(st.enabled);
    }
    // The price-limit switch mirrors the session's flag and shows up (unchecked) when there are no
    // session services.
    if (QPushButton *b = button(Menu::BtnPriceLimit)) {
        const SessionServices *s = l.sessionServices();
        b->setChecked(s && s->tradePriceLimitOn);
    }
    // Each panelColours entry indexes this table, so it must be 0, 1 or 2.
    static const char *colours[] = {"color: blue", "color: red", "color: green"};
    for (int i = 0; i < 4; ++i) {
        panels_[i]->setText(cp950::toUnicode(l.state().statusPanels[i]));
        if (i < 3) setSheet(panels_[i], QString::fromLatin1(colours[l.state().panelColours[i]]));
    }
    bottom_->setText(cp950::toUnicode(l.state().bottomText));
    // The strip shows the first announcement line followed by each ticker entry, newest first,
    // with two spaces between them. For example "A" with entries {"B","C"} gives "A  B  C", and
    // the whole text is converted once.
    std::string stripText = l.state().stripText;
    for (const std::string &e : l.state().tickerEntries)
        stripText += "  " + e;
    strip_->setText(cp950::toUnicode(stripText));
    // The bar shows only in the trading edition and only while the state asks for it; in the
    // declaration edition it stays hidden whatever functionBarVisible says.
    pnlFunction->setVisible(tradingEdition() && l.state().functionBarVisible);
    auto barVisible = [](QWidget *w, bool on) {
        if (auto *a = qobject_cast<QAction *>(w->property("holder").value<QObject *>()))
            a->setVisible(on);
    };
    barVisible(labIndex, l.state().indexVisible);
    barVisible(labIndexValue, l.state().indexVisible);
    barVisible(labIndexChange, l.state().indexVisible);
    labIndexValue->setText(QString::fromStdString(l.state().indexValue));
    labIndexChange->setText(QString::fromStdString(l.state().indexChange));
    // Any positive direction gives red, any negative direction gives green, and zero clears the
    // sheet back to the default colour.
    setSheet(labIndexChange, l.state().indexDirection > 0   ? QStringLiteral("color: red")
                             : l.state().indexDirection < 0 ? QStringLiteral("color: green")
                                                            : QString());
    barVisible(labQuoteReminder, !l.state().quoteReminderHidden);
    labQuoteReminder->setText(l.state().quoteReminderText.empty()
                                  ? U("報價提醒")
                                  : cp950::toUnicode(l.state().quoteReminderText));
    static const char *qcol[] = {"color: black", "color: red", "color: green", "color: grey"};
    // The & 3 keeps the index inside the four colours; for example 5 gives 1, which is red.
    setSheet(labQuoteReminder, QString::fromLatin1(qcol[l.state().quoteReminderColour & 3]));
    labClock->setText(QString::fromStdString(l.state().clockText));
}

// Routes a menu item or a button. Ids with their own handling are served in the switch,
// ShowMaintenance comes next, and every other id falls through to opening the window of its tag.
void TfrmQAXMain::menuTriggered(Menu id, int tag) {
    MainLogic &l = *logic_;
    switch (id) {
    case Menu::Login:
        l.startLoginOrLogout();
        return;
    case Menu::Exit:
        close();
        return;
    case Menu::DailyOrders:
        l.menuDailyOrders();
        return;
    case Menu::DailyTrades:
        l.menuDailyTrades();
        return;
    case Menu::QuotesReport:
        l.menuReportDownload(false);
        return;
    case Menu::OrdersReport:
        l.menuReportDownload(true);
        return;
    case Menu::Cascade:
        mdi_->cascadeSubWindows();
        return;
    case Menu::Tile:
        mdi_->tileSubWindows();
        return;
    case Menu::MinimizeAll:
        for (QMdiSubWindow *w : mdi_->subWindowList())
            w->showMinimized();
        return;
    case Menu::BtnPriceLimit:
        // The session's trade price limit switch; switched down it shows the limits too.
        if (SessionServices *s = l.sessionServices()) {
            s->tradePriceLimitOn = !s->tradePriceLimitOn;
            if (QPushButton *b = button(Menu::BtnPriceLimit)) b->setChecked(s->tradePriceLimitOn);
            if (s->tradePriceLimitOn) openWindow(tag);
        } else if (QPushButton *b = button(Menu::BtnPriceLimit)) {
            b->setChecked(false);
        }
        return;
    case Menu::SaveGroup:
    case Menu::OpenGroup:
    case Menu::DeleteGroup: {
        // Window groups: the name dialog, then the frame's child windows saved or opened.
        const auto mode = id == Menu::SaveGroup   ? TQAXDiaBox::Mode::Save
                          : id == Menu::OpenGroup ? TQAXDiaBox::Mode::Open
                                                  : TQAXDiaBox::Mode::Delete;
        RunWindowGroupMenu(
            mode, l.state().session.userFolder, *mdi_, [this](int t) { return openWindow(t); },
            [this](Menu m) { return logic_->state().menus.get(m); }, l.now(), this);
        return;
    }
    case Menu::Version:
    case Menu::ComVersion:
        // Shows the version action's text as createMenus set it.
        dialogs().information(this, QStringLiteral("Corvane dealdesk ") + action(id)->text());
        return;
    default:
        break;
    }
    if (id == Menu::ShowMaintenance) {
        // Brings the hidden order book's maintenance view on screen when the book exists (an
        // opening before that would start the book).
        if (l.registry().FindByTag(svc::tag::orderBook)) openWindow(svc::tag::orderBook);
        return;
    }
    // A tag with no window row counts as needing a session, so it also does nothing while logged
    // out.
    const WindowRow *row = findWindow(tag);
    // Items that need a session do nothing while logged out.
    if ((!row || row->needsSession) && !l.state().session.loggedIn) return;
    // Tag 0 means the item has no window; it ends in the not-available box, and so does any
    // opening that fails.
    if (tag == 0 || !openWindow(tag))
        dialogs().information(this, U("此功能尚未提供 (not yet available)"));
}

// Returns the first MDI sub-window whose "tag" property equals tag. Only openWindow sets that
// property, so a sub-window added any other way reads as 0.
QMdiSubWindow *TfrmQAXMain::subWindowOfTag(int tag) const {
    if (!mdi_) return nullptr;
    for (QMdiSubWindow *w : mdi_->subWindowList())
        if (w->property("tag").toInt() == tag) return w;
    return nullptr;
}

// Sub-windows are searched before outside_, and null entries of outside_ are skipped.
QWidget *TfrmQAXMain::frameOfTag(int tag) const {
    if (QMdiSubWindow *w = subWindowOfTag(tag)) return w;
    for (const auto &[t, frame] : outside_)
        if (t == tag && frame) return frame;
    return nullptr;
}

// An MDI sub-window is restored and made active, and its widget, which a hidden opening never
// showed, is shown. Any other frame is restored, raised and activated.
void TfrmQAXMain::bringToFront(QWidget *frame) {
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame)) {
        sub->showNormal();
        if (sub->widget()) sub->widget()->show();
        mdi_->setActiveSubWindow(sub);
        return;
    }
    frame->showNormal();
    frame->raise();
    frame->activateWindow();
}

// A window that is already open counts as success and is left as it is. hiddenOpening_ is set only
// for this one openWindow call, so an MDI sub-window made during it stays hidden.
bool TfrmQAXMain::openWindowHidden(int tag) {
    if (frameOfTag(tag)) return true;
    hiddenOpening_ = true;
    bool ok = openWindow(tag);
    hiddenOpening_ = false;
    return ok;
}

// Opens the window of tag from its window row. It returns false when there is no row, no logic, no
// start for a service, or no factory, or when the factory gives nothing.
bool TfrmQAXMain::openWindow(int tag) {
    const WindowRow *row = findWindow(tag);
    if (!row || !logic_) return false;
    // A HiddenService row whose tag has no registry entry runs start instead of making a window;
    // once the tag is registered, the same row goes on to its factory.
    if (row->placement == Placement::HiddenService && !logic_->registry().FindByTag(tag)) {
        // The first opening starts the service; it has no window of its own.
        if (!row->start) return false;
        row->start(*logic_);
        return true;
    }
    if (!row->factory) return false;
    // A single-instance row brings its open frame to the front instead of making a second one.
    if (row->instances == Instances::One) {
        if (QWidget *open = frameOfTag(tag)) {
            bringToFront(open);
            return true;
        }
    }
    // MDI children are made without a parent because addSubWindow reparents them; every other
    // placement gets the frame as its parent.
    const bool inFrame =
        row->placement == Placement::MdiChild || row->placement == Placement::HiddenService;
    QWidget *child = row->factory(*logic_, inFrame ? nullptr : this);
    if (!child) return false;
    // A window the factory keeps elsewhere (the frame's own windows) is already placed.
    if (child == syslog_ || child == fixSetup_) return true;
    switch (row->placement) {
    case Placement::MdiChild:
    case Placement::HiddenService: {
        QMdiSubWindow *sub = mdi_->addSubWindow(child);
        sub->setProperty("tag", tag);
        // Closing the sub-window deletes it together with its child; sub-windows whose deletion is
        // still pending are deleted by the destructor.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        if (hiddenOpening_)
            sub->hide();
        else
            child->show();
        break;
    }
    case Placement::DockedStrip:
    case Placement::DockedBottomStrip: {
        auto *dock = new QDockWidget(this);
        // A dock gets a per-tag object name, an empty title bar and no move, float or close
        // features. It sits in the top area, or in the bottom area for DockedBottomStrip.
        dock->setObjectName(QStringLiteral("dock%1").arg(tag));
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        dock->setTitleBarWidget(new QWidget(dock));
        dock->setWidget(child);
        dock->setAttribute(Qt::WA_DeleteOnClose);
        addDockWidget(row->placement == Placement::DockedBottomStrip ? Qt::BottomDockWidgetArea
                                                                     : Qt::TopDockWidgetArea,
                      dock);
        // outside_ records the dock, not the child, so freeChild looks at the dock's widget.
        outside_.emplace_back(tag, dock);
        dock->show();
        break;
    }
    case Placement::TopLevel:
        child->setWindowFlag(Qt::Window);
        child->setAttribute(Qt::WA_DeleteOnClose);
        outside_.emplace_back(tag, child);
        child->show();
        break;
    }
    // Entries whose windows have been deleted since they were added are dropped here, so outside_
    // does not keep growing with closed docks and top-level windows.
    std::erase_if(outside_, [](const auto &e) { return e.second.isNull(); });
    return true;
}

// Both rows need no session, and their factories return syslog_ or fixSetup_, which openWindow
// recognises and does not place again.
void TfrmQAXMain::registerOwnWindows() {
    WindowRow log;
    log.tag = svc::tag::systemLog;
    log.menu = Menu::ShowSystemLog;
    log.placement = Placement::TopLevel;
    log.needsSession = false;
    log.factory = [this](MainService &, QWidget *) {
        showSystemLog(true);
        return syslog_.data();
    };
    registerWindow(std::move(log));

    WindowRow fix;
    fix.tag = svc::tag::fixSetup;
    fix.menu = Menu::FixSetup;
    fix.placement = Placement::TopLevel;
    fix.needsSession = false;
    // Only one FIX setup dialog exists at a time: an existing one is brought forward. Otherwise a
    // new one starts from the FIX ini settings, or defaults when none are read, and the current
    // gateway override.
    fix.factory = [this](MainService &, QWidget *) -> QWidget * {
        if (fixSetup_) {
            fixSetup_->showNormal();
            fixSetup_->raise();
            return fixSetup_.data();
        }
        std::optional<FixIniSettings> ini = ReadFixIniSettings(settings_->appFolders());
        auto *dlg =
            new TfrmFixSetup(ini.value_or(FixIniSettings{}), logic_->state().gatewayOverride, this);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        connect(dlg, &TfrmFixSetup::gatewayOverrideAccepted, this,
                [this](const std::string &address) { logic_->setGatewayOverride(address); });
        fixSetup_ = dlg;
        dlg->show();
        return dlg;
    };
    registerWindow(std::move(fix));
}

void TfrmQAXMain::hideWindow(int tag) {
    if (QWidget *w = frameOfTag(tag)) w->hide();
}

// Closes every outside window and every MDI sub-window except the system log's, logging each
// refusal at level 2. It keeps trying the rest after a refusal and returns false if any window
// refused.
bool TfrmQAXMain::closeAllChildren() {
    logic_->setClosingAllWindows(true);
    // The guard clears the closing-all flag on every return, including the early one when mdi_ is
    // null.
    struct Done {
        MainLogic &l;
        ~Done() { l.setClosingAllWindows(false); }
    } done{*logic_};
    bool ok = true;
    for (auto &[tag, frame] : outside_) {
        if (frame && !frame->close()) {
            logic_->log(cp950::lit("無法關閉視窗 tag := ") + std::to_string(tag), 2);
            ok = false;
        }
    }
    if (!mdi_) return ok;
    for (QMdiSubWindow *w : mdi_->subWindowList()) {
        if (w->property("tag").toInt() == svc::tag::systemLog) continue;
        if (!w->close()) {
            logic_->log(
                cp950::lit("無法關閉視窗 tag := ") + std::to_string(w->property("tag").toInt()), 2);
            ok = false;
        }
    }
    return ok;
}

// Looks for the window whose dispatch handle text matches: first the login window, then outside
// windows (a dock through the widget it holds), then MDI sub-windows. The first match is hidden
// and deleted later, which ends the search; with no match nothing happens.
void TfrmQAXMain::freeChild(const std::string &handleText) {
    if (login_ && handleTextOf(login_) == handleText) {
        login_->hide();
        // Deletion waits for the event loop, so the caller returns before the window goes.
        login_->deleteLater();
        return;
    }
    for (auto &[tag, frame] : outside_) {
        if (!frame) continue;
        auto *dock = qobject_cast<QDockWidget *>(frame.data());
        if (handleTextOf(dock ? dock->widget() : frame.data()) == handleText) {
            frame->hide();
            frame->deleteLater();
            return;
        }
    }
    if (!mdi_) return;
    for (QMdiSubWindow *w : mdi_->subWindowList()) {
        if (handleTextOf(w->widget()) == handleText) {
            w->hide();
            w->deleteLater();
            return;
        }
    }
}

// FormActivate runs again only when the active sub-window holds the window with that handle text
// and that window is a TChildWindow.
void TfrmQAXMain::reactivate(const std::string &handleText) {
    QMdiSubWindow *active = mdi_ ? mdi_->activeSubWindow() : nullptr;
    if (active && handleTextOf(active->widget()) == handleText) {
        if (auto *child = dynamic_cast<TChildWindow *>(active->widget())) child->FormActivate();
    }
}

// The log window is created once, on the first call with create set after settings exist. From
// then on it receives the channels' logs and the shell log sink. The sink holds a QPointer, so
// after the window is destroyed, lines reach only standard error, and only when that is switched
// on.
void TfrmQAXMain::showSystemLog(bool create) {
    if (!syslog_ && create && settings_) {
        auto *log = new TSystemLog(settings_->appFolders().log, this);
        log->setWindowFlag(Qt::Window);
        // Placed one pixel right of and two pixels below the frame's top-left corner, at 600 by
        // 500.
        log->setGeometry(geometry().left() + 1, geometry().top() + 2, 600, 500);
        syslog_ = log;
        fixMsg_->SetLog(log);
        fixFile_->SetLog(log);
        const bool toStderr = qEnvironmentVariableIsSet("DEALDESK_LOG_STDERR");
        QPointer<TSystemLog> guard = log;
        shelllog::install([guard, toStderr](const std::string &text, int level) {
            if (toStderr)
                std::fprintf(stderr, "[%d] %s\n", level,
                             cp950::toUnicode(text).toUtf8().constData());
            if (guard) guard->AddLog(text, level);
        });
    }
    if (syslog_) {
        syslog_->showNormal();
        syslog_->raise();
    }
}

void TfrmQAXMain::hideSystemLog() {
    if (syslog_) {
        // The window is hidden at 400 by 600, and it shows again at that size.
        syslog_->resize(400, 600);
        syslog_->hide();
    }
}

void TfrmQAXMain::showPrintPreview(const std::vector<std::string> &pages, bool landscape) {
    std::vector<QString> shown;
    for (const std::string &p : pages)
        shown.push_back(cp950::toUnicode(p));
    printpreview::show(shown, landscape, this);
}

// The system beep plays whatever sound name is given.
void TfrmQAXMain::playSound(const std::string &) {
    QApplication::beep();
}

// Marks the program end so that closeEvent skips the logout and ignores closeQuery's answer. It
// then emits programEnded and closes the frame after the current event.
void TfrmQAXMain::endProgram() {
    if (logic_) logic_->markProgramEnd();
    emit programEnded();
    QTimer::singleShot(0, this, [this] { close(); });
}

// A login window that still exists is shown and raised again. Otherwise a new one is made, filled
// from the demo options when running as a demo, centred on the frame and shown.
void TfrmQAXMain::openLoginWindow() {
    if (login_) {
        login_->show();
        login_->raise();
        return;
    }
    login_ = new TfrmLogin(*logic_, this);
    if (options_.demo) {
        if (!options_.demoBroker.empty())
            login_->cboBrokerID->setCurrentText(QString::fromStdString(options_.demoBroker));
        if (!options_.demoUser.empty())
            login_->txtUserID->setText(QString::fromStdString(options_.demoUser));
        login_->txtPassword->setText(QString::fromStdString(options_.demoPassword));
        // The demo password is typed once and not kept.
        options_.demoPassword.assign(options_.demoPassword.size(), '\0');
        options_.demoPassword.clear();
    }
    placeLoginWindow();
    login_->show();
    login_->raise();
    // autologin is cleared first, so the automatic login runs only once. After 500 ms the window,
    // if it still exists, copies its logic's code into the validation field and presses login.
    if (options_.demo && options_.autologin) {
        options_.autologin = false;
        QPointer<TfrmLogin> w = login_;
        QTimer::singleShot(500, this, [w] {
            if (!w) return;
            w->edtValidCode->setText(QString::fromStdString(w->logic().code()));
            w->btnLoginClick();
        });
    }
}

void TfrmQAXMain::placeLoginWindow() {
    if (!login_) return;
    // A window not resized yet takes its natural size when first shown: take it now, so that
    // the centre is the shown window's centre.
    if (!login_->testAttribute(Qt::WA_Resized)) login_->adjustSize();
    // Centre against centre of the client areas: both windows get the same kind of frame, and the
    // frames may not be known yet.
    QRect r = login_->geometry();
    r.moveCenter(geometry().center());
    login_->setGeometry(r);
}

void TfrmQAXMain::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // The login opens while the frame is being created, before the frame is on screen: place
    // it again once the frame has its place.
    if (!event->spontaneous() && login_ && login_->isVisible()) placeLoginWindow();
}

// A close can take two passes. The first asks closeQuery and, when logged in, ignores the event
// and logs out without the question. The logout's continuation closes again after the current
// event, and that second pass, with closing_ set, skips the question and accepts. While a logout
// is still running, every close is ignored.
void TfrmQAXMain::closeEvent(QCloseEvent *event) {
    if (!logic_) {
        event->accept();
        return;
    }
    if (logic_->state().programEnd) {
        // The program-end mark: end at once.
        logic_->closeQuery();
        closeAllChildren();
        logic_->login().abortWait();
        event->accept();
        return;
    }
    if (!closing_) {
        if (!logic_->closeQuery()) {
            event->ignore();
            return;
        }
        closing_ = true;
        // The strip stops once the close is agreed, even while the logout is still pending.
        strip_->stop();
        if (logic_->state().session.loggedIn) {
            // Log out first (off the UI thread); the window closes when that is done.
            event->ignore();
            logic_->login().logout(LogoutMode::NoQuestion,
                                   [this] { QTimer::singleShot(0, this, [this] { close(); }); });
            return;
        }
    }
    if (logic_->login().loggingOut()) {
        event->ignore();
        return;
    }
    // Children close before the event is accepted. A child that refuses is only logged and the
    // frame still closes, and any download wait of the login flow stops.
    closeAllChildren();
    logic_->login().abortWait();
    event->accept();
}

// Shift+F11 toggles the system log, creating it when needed, and Shift+F12 lets the logic show the
// maintenance item and then refreshes. Escape acts while logged in and when the escape row's
// button, if it has one, is enabled: an open frame is toggled, and a closed one is opened. During
// a continuous import, Escape only hides and never opens.
void TfrmQAXMain::keyPressEvent(QKeyEvent *event) {
    if (event->modifiers() == Qt::ShiftModifier && event->key() == Qt::Key_F11) {
        if (syslog_ && syslog_->isVisible())
            syslog_->hide();
        else
            showSystemLog(true);
        return;
    }
    if (event->modifiers() == Qt::ShiftModifier && event->key() == Qt::Key_F12) {
        logic_->showMaintenanceItem();
        refresh();
        return;
    }
    const WindowRow *esc = escWindow();
    if (event->key() == Qt::Key_Escape && esc && logic_->state().session.loggedIn &&
        (esc->button == Menu::None || logic_->state().menus.enabled(esc->button))) {
        const SessionServices *session = logic_->sessionServices();
        const bool importing = session && session->continuousImport;
        if (QWidget *w = frameOfTag(esc->tag))
            w->setVisible(!importing && !w->isVisible());
        else if (!importing)
            openWindow(esc->tag);
        return;
    }
    QMainWindow::keyPressEvent(event);
}
