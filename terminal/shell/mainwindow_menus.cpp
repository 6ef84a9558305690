/*
 * Builds the fixed menu and function-bar row tables of both editions and applies the state rules
 * to a MenuSet: logged out, logged in by permission bits, the partial set and the declaration
 * session. The row tables are function-local statics built once, on first call. applyLoggedOut and
 * applyPermissions walk them to reset items, and applyPermissions then narrows items step by step,
 * so a later step overrides an earlier one for the same item. The functions only write the set;
 * the frame renders it.
 */
#include "mainwindow_menus.h"

namespace {
// True when perm shares at least one bit with mask; e.g. perm 6 (P4|P2) against P8|P2 gives 2, so
// true.
bool any(int perm, int mask) {
    return (perm & mask) != 0;
}
} // namespace

// A top menu row comes before its items. A tag of 0 marks a row that opens no window; every other
// row carries its window tag.
const std::vector<MenuRow> &tradingMenuRows() {
    static const std::vector<MenuRow> rows = {
        {Menu::Login, Menu::Login, "系統登入", 0},
        {Menu::FixSetup, Menu::Login, "FIX 參數設定", 1000},
        {Menu::ShowSystemLog, Menu::Login, "顯示系統訊息", 9999},
        {Menu::ShowMaintenance, Menu::Login, "顯示維護資料", 168},
        {Menu::Exit, Menu::Login, "結束", 0},
        {Menu::Trade, Menu::Trade, "造市交易", 0},
        {Menu::Quotation, Menu::Trade, "報價輸入", 321},
        {Menu::Dealing, Menu::Trade, "點選成交", 322},
        {Menu::TradeDeclaration, Menu::Trade, "成交申報", 323},
        {Menu::NetStatus, Menu::Trade, "買賣超查詢", 325},
        {Menu::QuoteAlarmSettings, Menu::Trade, "設定零庫存及部位滿額", 210},
        {Menu::TradePriceLimit, Menu::Trade, "推薦股票交易價格設定", 369},
        {Menu::SpreadRatio, Menu::Trade, "與前筆報價價差比率設定", 368},
        {Menu::Order, Menu::Order, "委託", 0},
        {Menu::OrderEntry, Menu::Order, "委託新增", 331},
        {Menu::OrderList, Menu::Order, "委託修改刪除", 332},
        {Menu::OrderHistory, Menu::Order, "委託明細查詢", 333},
        {Menu::Info, Menu::Info, "行情", 0},
        {Menu::Market, Menu::Info, "行情揭示", 341},
        {Menu::Transaction, Menu::Transaction, "成交查詢", 0},
        {Menu::TradeHistory, Menu::Transaction, "成交查詢", 324},
        {Menu::ReportFiles, Menu::ReportFiles, "報表檔案", 0},
        {Menu::ReportDownload, Menu::ReportFiles, "報表下載", 351},
        {Menu::DailyOrders, Menu::ReportFiles, "DailyOrders", 0},
        {Menu::DailyTrades, Menu::ReportFiles, "DailyTrades", 0},
        {Menu::QuotesReport, Menu::ReportFiles, "下載今日的報價明細", 0},
        {Menu::OrdersReport, Menu::ReportFiles, "下載今日收到的委託單明細", 0},
        {Menu::Maintenance, Menu::Maintenance, "系統維護", 0},
        {Menu::UserMaintain, Menu::Maintenance, "使用者資料維護", 361},
        {Menu::BrokerContact, Menu::Maintenance, "公司連絡人資料維護", 362},
        {Menu::StockContact, Menu::Maintenance, "推薦股票連絡人資料維護", 363},
        {Menu::Contact, Menu::Maintenance, "連絡窗口", 364},
        {Menu::Broadcast, Menu::Broadcast, "公告訊息", 0},
        {Menu::BroadcastItem, Menu::Broadcast, "公告訊息", 54},
        {Menu::Window, Menu::Window, "視窗", 0},
        {Menu::Cascade, Menu::Window, "視窗重排", 0},
        {Menu::Tile, Menu::Window, "並排顯示", 0},
        {Menu::MinimizeAll, Menu::Window, "全部最小化", 0},
        {Menu::SaveGroup, Menu::Window, "儲存視窗組合", 0},
        {Menu::OpenGroup, Menu::Window, "取出視窗組合", 0},
        {Menu::DeleteGroup, Menu::Window, "刪除視窗組合", 0},
        {Menu::Version, Menu::Version, "版本", 0},
    };
    return rows;
}

const std::vector<MenuRow> &declarationMenuRows() {
    static const std::vector<MenuRow> rows = {
        {Menu::Login, Menu::Login, "系統登入", 0},
        {Menu::FixSetup, Menu::Login, "FIX 參數設定", 1000},
        {Menu::ShowSystemLog, Menu::Login, "顯示系統訊息", 9999},
        {Menu::Exit, Menu::Login, "結束", 0},
        {Menu::AllocationUpload, Menu::AllocationUpload, "成交分配明細申報", 381},
        {Menu::OrderDetailUpload, Menu::OrderDetailUpload, "委託明細申報", 382},
        {Menu::ComBroadcast, Menu::ComBroadcast, "公告訊息", 54},
        {Menu::ComVersion, Menu::ComVersion, "版本", 0},
    };
    return rows;
}

// Each button is its own parent. A button shares its tag with a menu item (321 for Quotation and
// BtnQuote), so both open the same window.
const std::vector<MenuRow> &functionBarRows() {
    static const std::vector<MenuRow> rows = {
        {Menu::BtnQuote, Menu::BtnQuote, "報價", 321},
        {Menu::BtnDealing, Menu::BtnDealing, "點選成交", 322},
        {Menu::BtnOrder, Menu::BtnOrder, "委託", 331},
        {Menu::BtnMarket, Menu::BtnMarket, "行情揭示", 341},
        {Menu::BtnTradeQuery, Menu::BtnTradeQuery, "成交查詢", 324},
        {Menu::BtnPriceLimit, Menu::BtnPriceLimit, "交易價格限制", 369},
    };
    return rows;
}

// Only the top menus and the buttons are disabled; their child items keep their states, and Login
// and Version are not touched.
void applyLoggedOut(MenuSet &m) {
    for (Menu top : {Menu::Trade, Menu::Order, Menu::Info, Menu::Transaction, Menu::ReportFiles,
                     Menu::Maintenance, Menu::Broadcast, Menu::Window})
        m.enable(top, false);
    for (const MenuRow &b : functionBarRows())
        m.enable(b.id, false);
}

void applyPermissions(MenuSet &m, int perm, bool alarm, bool marketMaking) {
    // Starts from every row visible and enabled, except ShowMaintenance, which keeps whatever
    // visibility it already has.
    for (const MenuRow &r : tradingMenuRows())
        if (r.id != Menu::ShowMaintenance) m.both(r.id, true);
    for (const MenuRow &b : functionBarRows())
        m.both(b.id, true);

    bool info = any(perm, P8 | P4 | P2 | P1 | P16);
    m.enable(Menu::Info, info);
    m.enable(Menu::BtnMarket, info);

    bool trans = any(perm, P8 | P2 | P1 | P16 | P64);
    m.both(Menu::Transaction, trans);
    m.enable(Menu::BtnTradeQuery, trans);

    // The market-making items need P8 or P2 and the quote alarm; e.g. perm 2 with the alarm turns
    // them all on, while perm 1 leaves them off.
    bool making = any(perm, P8 | P2) && alarm;
    for (Menu item : {Menu::Quotation, Menu::Dealing, Menu::TradeDeclaration, Menu::NetStatus,
                      Menu::TradePriceLimit, Menu::BtnQuote, Menu::BtnDealing, Menu::BtnPriceLimit})
        m.both(item, making);
    // P64 with the alarm turns dealing, declaration and net status back on without P8 or P2, but
    // quotation still follows P8|P2; e.g. perm 64 gives Dealing on and Quotation off.
    // TradePriceLimit and BtnPriceLimit keep the earlier result.
    if (any(perm, P64) && alarm) {
        for (Menu item : {Menu::Dealing, Menu::TradeDeclaration, Menu::NetStatus, Menu::BtnDealing})
            m.both(item, true);
        bool quote = any(perm, P8 | P2);
        m.both(Menu::Quotation, quote);
        m.both(Menu::BtnQuote, quote);
    }
    // P1 with the alarm shows and enables the Trade menu and NetStatus; e.g. perm 1 gives both on,
    // though Quotation stays off.
    if (alarm && any(perm, P1)) {
        m.both(Menu::Trade, true);
        m.both(Menu::NetStatus, true);
    }

    m.show(Menu::Order, any(perm, P8 | P1 | P16 | P64));
    bool backOffice = any(perm, P8 | P1);
    m.enable(Menu::ReportFiles, backOffice);
    m.enable(Menu::OrderHistory, backOffice);
    bool orders = any(perm, P8 | P16 | P64);
    m.enable(Menu::OrderEntry, orders);
    m.enable(Menu::OrderList, orders);
    m.enable(Menu::BtnOrder, orders);

    m.enable(Menu::UserMaintain, true);
    bool contacts = any(perm, P8 | P4);
    m.enable(Menu::BrokerContact, contacts);
    m.enable(Menu::StockContact, contacts);
    m.show(Menu::StockContact, alarm);

    // Off only for a user holding P32 or P64 and none of the other bits; e.g. perm 64 gives false,
    // perm 65 gives true and perm 0 gives true.
    bool general = !any(perm, P32 | P64) || any(perm, P8 | P4 | P2 | P1 | P16);
    m.enable(Menu::Broadcast, general);
    m.enable(Menu::Window, general);
    m.enable(Menu::OpenGroup, general);

    // Without market making, these four are hidden whatever the earlier steps set; their enabled
    // flags stay as computed.
    if (marketMaking) return;
    for (Menu item : {Menu::Trade, Menu::BtnQuote, Menu::BtnDealing, Menu::BtnPriceLimit})
        m.show(item, false);
}

// Only enabled flags change here, so visibility set by applyPermissions is kept.
void applyPartialSet(MenuSet &m) {
    for (Menu item :
         {Menu::Info, Menu::Dealing, Menu::Trade, Menu::Order, Menu::Maintenance, Menu::DailyOrders,
          Menu::BtnMarket, Menu::BtnOrder, Menu::BtnQuote, Menu::BtnDealing, Menu::BtnPriceLimit})
        m.enable(item, false);
    for (Menu item : {Menu::Transaction, Menu::ReportFiles, Menu::DailyTrades})
        m.enable(item, true);
}

// The system menu items and ComBroadcast are left as they are.
void applyDeclarationSession(MenuSet &m, bool loggedIn) {
    for (Menu item : {Menu::AllocationUpload, Menu::OrderDetailUpload, Menu::ComVersion})
        m.enable(item, loggedIn);
}
