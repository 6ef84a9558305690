/*
 * Checks the menu rules: each logged-in set is built by applying the logged-out rules and then the
 * permission bits, and the tests read which items end up visible and enabled. The bits P1 to P64
 * are combined with the alarm mark and the market-making desk flag, and partial-login and
 * declaration-session rules are tried on their own. The row tables of both editions' menus and the
 * function bar are checked for captions and listed parents.
 */
#include "shell/mainwindow_menus.h"

#include <gtest/gtest.h>

namespace {
// The logged-out rules go first, so every set starts from the same base before the permissions are
// applied.
MenuSet loggedIn(int perm, bool alarm, bool marketMaking = false) {
    MenuSet m;
    applyLoggedOut(m);
    applyPermissions(m, perm, alarm, marketMaking);
    return m;
}
// An item counts as open only when it is both visible and enabled; a visible but disabled item
// fails.
bool on(const MenuSet &m, Menu id) {
    return m.visible(id) && m.enabled(id);
}
} // namespace

TEST(MenuPermissions, host_order_user_alone_gets_transactions_and_orders_but_no_market) {
    MenuSet m = loggedIn(P64, false);
    EXPECT_TRUE(on(m, Menu::Transaction));
    EXPECT_TRUE(m.enabled(Menu::BtnTradeQuery));
    EXPECT_TRUE(m.visible(Menu::Order));
    EXPECT_TRUE(m.enabled(Menu::OrderEntry));
    EXPECT_TRUE(m.enabled(Menu::BtnOrder));
    EXPECT_FALSE(m.enabled(Menu::Info));
    EXPECT_FALSE(m.enabled(Menu::BtnMarket));
    EXPECT_FALSE(m.enabled(Menu::OrderHistory)); // needs P8 or P1
    // P64 alone (no P8..P16) closes announcements and windows.
    EXPECT_FALSE(m.enabled(Menu::Broadcast));
}

TEST(MenuPermissions, announcements_and_windows_by_host_bits) {
    // With no host bits, announcements and windows stay open; P32 alone closes them, and adding P2
    // reopens the window menu.
    MenuSet none = loggedIn(0, false);
    EXPECT_TRUE(none.enabled(Menu::Broadcast));
    EXPECT_TRUE(none.enabled(Menu::Window));
    EXPECT_TRUE(none.enabled(Menu::OpenGroup));
    MenuSet host = loggedIn(P32, false);
    EXPECT_FALSE(host.enabled(Menu::Broadcast));
    EXPECT_FALSE(host.enabled(Menu::Window));
    EXPECT_TRUE(loggedIn(P32 | P2, false).enabled(Menu::Window));
}

TEST(MenuPermissions, market_making_needs_trader_or_manager_and_the_alarm_mark) {
    MenuSet trader = loggedIn(P2, true);
    EXPECT_TRUE(on(trader, Menu::Quotation));
    EXPECT_TRUE(on(trader, Menu::Dealing));
    EXPECT_TRUE(trader.enabled(Menu::BtnDealing));
    // The market-making menu and three buttons are always hidden in the end.
    EXPECT_FALSE(trader.visible(Menu::Trade));
    EXPECT_FALSE(trader.visible(Menu::BtnQuote));
    EXPECT_FALSE(trader.visible(Menu::BtnDealing));
    EXPECT_FALSE(trader.visible(Menu::BtnPriceLimit));
    // A market maker's desk (the start-up setting) keeps them, as the permissions set them.
    MenuSet desk = loggedIn(P2, true, true);
    for (Menu m : {Menu::Trade, Menu::BtnQuote, Menu::BtnDealing, Menu::BtnPriceLimit})
        EXPECT_TRUE(on(desk, m));
    EXPECT_TRUE(on(desk, Menu::TradePriceLimit));
    // The desk flag does not help a P1 user: the quote button stays disabled.
    EXPECT_FALSE(loggedIn(P1, false, true).enabled(Menu::BtnQuote));
    MenuSet noMark = loggedIn(P2, false);
    // Without the alarm mark even a trader loses the quotation menu.
    EXPECT_FALSE(noMark.visible(Menu::Quotation));
    EXPECT_FALSE(noMark.enabled(Menu::Dealing));
    MenuSet hostOrder = loggedIn(P64, true);
    EXPECT_TRUE(on(hostOrder, Menu::Dealing));
    EXPECT_TRUE(on(hostOrder, Menu::NetStatus));
    EXPECT_FALSE(hostOrder.enabled(Menu::Quotation));
    // P1 with the mark gets the network status but not dealing.
    MenuSet back = loggedIn(P1, true);
    EXPECT_TRUE(on(back, Menu::NetStatus));
    EXPECT_FALSE(back.enabled(Menu::Dealing));
}

TEST(MenuPermissions, maintenance_and_reports) {
    MenuSet admin = loggedIn(P4, false);
    EXPECT_TRUE(admin.enabled(Menu::UserMaintain));
    EXPECT_TRUE(admin.enabled(Menu::BrokerContact));
    EXPECT_FALSE(admin.visible(Menu::StockContact)); // only with the alarm mark
    EXPECT_FALSE(admin.enabled(Menu::ReportFiles));
    EXPECT_FALSE(admin.visible(Menu::Order));
    MenuSet keyIn = loggedIn(P16, false);
    EXPECT_TRUE(keyIn.enabled(Menu::UserMaintain));
    EXPECT_FALSE(keyIn.enabled(Menu::BrokerContact));
    EXPECT_TRUE(keyIn.enabled(Menu::OrderEntry));
    MenuSet manager = loggedIn(P8, true);
    EXPECT_TRUE(manager.enabled(Menu::ReportFiles));
    EXPECT_TRUE(manager.enabled(Menu::OrderHistory));
    EXPECT_TRUE(manager.visible(Menu::StockContact));
}

TEST(MenuPermissions, logged_out_and_partial_sets) {
    MenuSet m = loggedIn(P8 | P2, true);
    // Applied on top of a full logged-in set: it closes the market and order items while
    // transactions, reports and daily trades stay enabled.
    applyPartialSet(m);
    EXPECT_FALSE(m.enabled(Menu::Info));
    EXPECT_FALSE(m.enabled(Menu::Order));
    EXPECT_FALSE(m.enabled(Menu::DailyOrders));
    EXPECT_FALSE(m.enabled(Menu::BtnMarket));
    EXPECT_TRUE(m.enabled(Menu::Transaction));
    EXPECT_TRUE(m.enabled(Menu::ReportFiles));
    EXPECT_TRUE(m.enabled(Menu::DailyTrades));
    // Logging out afterwards disables every listed item, whatever the permissions were.
    applyLoggedOut(m);
    for (Menu id :
         {Menu::Trade, Menu::Order, Menu::Info, Menu::Transaction, Menu::ReportFiles,
          Menu::Maintenance, Menu::Broadcast, Menu::Window, Menu::BtnOrder, Menu::BtnTradeQuery})
        EXPECT_FALSE(m.enabled(id));
    // A fresh set with no earlier rules, switched off and then on by the declaration session.
    MenuSet d;
    applyDeclarationSession(d, false);
    EXPECT_FALSE(d.enabled(Menu::AllocationUpload));
    applyDeclarationSession(d, true);
    EXPECT_TRUE(d.enabled(Menu::OrderDetailUpload));
    EXPECT_TRUE(d.enabled(Menu::ComVersion));
}

TEST(MenuRows, every_item_has_a_caption_and_a_known_parent) {
    for (const auto *rows : {&tradingMenuRows(), &declarationMenuRows(), &functionBarRows()}) {
        for (const MenuRow &r : *rows) {
            EXPECT_NE(std::string(r.caption), "");
            bool parentListed = false;
            // The parent must be in the same table; a row whose parent is its own id also passes.
            for (const MenuRow &p : *rows)
                parentListed |= p.id == r.parent;
            // The caption is streamed so a failure names the row.
            EXPECT_TRUE(parentListed) << r.caption;
        }
    }
}
