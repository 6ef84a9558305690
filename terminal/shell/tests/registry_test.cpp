/*
 * Tests a registry that gives each registered dispatch target a four-digit text id and a numeric
 * tag, then finds targets again by id, by tag or by handle text. Register hands out the next id
 * from a counter that does not depend on the tag. Unregister removes an entry only when both its
 * id and its handle match. Clear drops the entries but keeps the counter running, while Reset also
 * restarts it.
 */
#include "shell/registry.h"
#include "shell/service.h"

#include <gtest/gtest.h>

namespace {
// A do-nothing target, so the registry holds real pointers; one object may be registered any
// number of times.
struct Win : DispatchTarget {
    void ReceiveDispatchData(int, const std::string &) override {}
};
} // namespace

TEST(WindowRegistry, ids_count_from_0001_and_wrap_after_9997) {
    WindowRegistry r;
    Win w;
    EXPECT_EQ(r.Register(321, &w), "0001");
    EXPECT_EQ(r.Register(321, &w), "0002");
    // Registrations 3 to 9997 use ids 0003 to 9997, so the next registration wraps back to 0001.
    for (int i = 3; i <= 9997; ++i)
        r.Register(1, &w);
    EXPECT_EQ(r.entries().back().id, "9997");
    EXPECT_EQ(r.Register(54, &w), "0001"); // the 9998th registration
}

TEST(WindowRegistry, lookups_take_the_first_entry_and_unregister_needs_id_and_handle) {
    WindowRegistry r;
    Win a, b;
    std::string ia = r.Register(322, &a);
    std::string ib = r.Register(322, &b);
    EXPECT_EQ(r.FindById(ib), &b);
    EXPECT_EQ(r.FindByTag(322), &a);
    EXPECT_EQ(r.AllByTag(322), (std::vector<DispatchTarget *>{&a, &b}));
    r.Unregister(ib, &a); // wrong handle for that id: nothing removed
    EXPECT_EQ(r.entries().size(), 2u);
    // Once a is gone, b is the earliest entry left with tag 322, so FindByTag now returns it.
    r.Unregister(ia, &a);
    EXPECT_EQ(r.FindById(ia), nullptr);
    EXPECT_EQ(r.FindByTag(322), &b);
    EXPECT_EQ(r.FindByTag(999), nullptr);
}

TEST(WindowRegistry, handle_text_names_only_registered_windows) {
    WindowRegistry r;
    Win a, b;
    r.Register(54, &a);
    EXPECT_EQ(r.FromHandleText(WindowRegistry::HandleText(&a)), &a);
    EXPECT_EQ(r.FromHandleText(WindowRegistry::HandleText(&b)), nullptr);
    EXPECT_EQ(r.FromHandleText("12x"), nullptr);
    EXPECT_EQ(r.FromHandleText(""), nullptr);
}

TEST(WindowRegistry, clear_keeps_the_counter_running) {
    WindowRegistry r;
    Win a;
    r.Register(1, &a);
    r.Clear();
    EXPECT_TRUE(r.entries().empty());
    EXPECT_EQ(r.Register(1, &a), "0002");
    r.Reset();
    EXPECT_EQ(r.Register(1, &a), "0001");
}
