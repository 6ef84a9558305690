// The menu items and function bar buttons of both editions, their states, and the permission
// rules that switch them. Pure data and functions: the frame renders a MenuSet, tests check it.
#pragma once

#include <map>
#include <string>
#include <vector>

enum class Menu {
    // system menu (both editions)
    Login,
    FixSetup,
    ShowSystemLog,
    ShowMaintenance, // hidden until Shift+F12
    Exit,
    // trading edition
    Trade, // 造市交易 (mnuTrade)
    Quotation,
    Dealing,
    TradeDeclaration,
    NetStatus,
    QuoteAlarmSettings,
    TradePriceLimit,
    SpreadRatio,
    Order, // 委託 (mnuPOrder)
    OrderEntry,
    OrderList,
    OrderHistory,
    Info, // 行情 (mnuPInfo)
    Market,
    Transaction, // 成交查詢 (mnuPTransaction)
    TradeHistory,
    ReportFiles, // 報表檔案
    ReportDownload,
    DailyOrders,
    DailyTrades,
    QuotesReport,
    OrdersReport,
    Maintenance, // 系統維護
    UserMaintain,
    BrokerContact,
    StockContact,
    Contact,
    Broadcast, // 公告訊息 (menu)
    BroadcastItem,
    Window, // 視窗
    Cascade,
    Tile,
    MinimizeAll,
    SaveGroup,
    OpenGroup,
    DeleteGroup,
    Version, // mnuVersion
    // function bar buttons (trading edition)
    BtnQuote,
    BtnDealing,
    BtnOrder,
    BtnMarket,
    BtnTradeQuery,
    BtnPriceLimit,
    // declaration edition
    AllocationUpload,  // 成交分配明細申報
    OrderDetailUpload, // 委託明細申報
    ComBroadcast,      // 公告訊息
    ComVersion,        // mnuComVersion
    None,              // no menu item (window table rows without one)
};

struct ItemState {
    bool visible = true;
    bool enabled = true;
};

// Permission flags of the login answer, by bit value.
enum Perm { P1 = 1, P2 = 2, P4 = 4, P8 = 8, P16 = 16, P32 = 32, P64 = 64 };

class MenuSet {
  public:
    ItemState &operator[](Menu m) { return items_[m]; }
    ItemState get(Menu m) const {
        auto it = items_.find(m);
        return it == items_.end() ? ItemState{} : it->second;
    }
    bool enabled(Menu m) const { return get(m).enabled; }
    bool visible(Menu m) const { return get(m).visible; }
    void enable(Menu m, bool on) { items_[m].enabled = on; }
    void show(Menu m, bool on) { items_[m].visible = on; }
    void both(Menu m, bool on) { items_[m] = {on, on}; }

  private:
    std::map<Menu, ItemState> items_;
};

// The item rows of each edition: the menu item, its parent menu (a top menu is its own parent),
// its caption (UTF-8) and, for items that open a window, the window tag (0 otherwise).
struct MenuRow {
    Menu id;
    Menu parent;
    const char *caption;
    int tag;
};
const std::vector<MenuRow> &tradingMenuRows();
const std::vector<MenuRow> &declarationMenuRows();
// The function bar buttons: id, caption, tag.
const std::vector<MenuRow> &functionBarRows();

// Trading edition, logged out: the session menus and the function bar buttons disabled.
void applyLoggedOut(MenuSet &menus);
// Trading edition, logged in: the permission rules. Their last step hides the market-making
// menu and the buttons 報價, 點選成交 and 交易價格限制 whatever the permissions; a market
// maker's desk keeps them (marketMaking, the start-up setting COMMON/MarketMaking=Y).
void applyPermissions(MenuSet &menus, int permission, bool quoteAlarm, bool marketMaking = false);
// The start-up setting that keeps the market-making menu and buttons (section COMMON).
inline constexpr const char *kMarketMakingKey = "MarketMaking";
// The partial menu set (information server or host connection lost).
void applyPartialSet(MenuSet &menus);
// Declaration edition: the declaration items on (logged in) or off.
void applyDeclarationSession(MenuSet &menus, bool loggedIn);
