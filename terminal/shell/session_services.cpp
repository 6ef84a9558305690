/*
 * Holds one login's counters, copied from LoginCounters. It registers the session's receivers in
 * the window registry and removes them again when the session is destroyed. Hooks kept in a
 * process-wide list run at session start and end.
 */
#include "shell/session_services.h"

#include "shell/registry.h"
#include "shell/texthelpers.h"

#include <algorithm>

SessionServices::SessionServices(const LoginCounters &c, WindowRegistry *registry)
    : orderNo_(c.orderNo), orderCounter_(c.orderCounter), tradeNo_(c.tradeNo),
      declarationNo_(c.declarationNo), orderTradeSeq_(c.orderTradeSeq), quoteSeq_(c.quoteSeq),
      declarationSeq_(c.declarationSeq), registry_(registry) {}

SessionServices::~SessionServices() {
    // Every receiver is unregistered before services_ is cleared, so the registry does not point
    // at receivers those services own.
    for (DispatchTarget *t : receivers_)
        if (registry_) registry_->UnregisterAll(t);
    // Services may hold receivers: they go after their registry entries.
    services_.clear();
}

std::string SessionServices::followingOrderNo() const {
    // Pads the number to four characters with '0' before stepping it; this method does not change
    // orderNo_, while advanceOrderNo stores the result.
    return NextAlnumCode(PadLeftTo(orderNo_, 4, '0'));
}

std::string SessionServices::advanceOrderNo() {
    orderNo_ = followingOrderNo();
    return orderNo_;
}

std::string SessionServices::addReceiver(int tag, DispatchTarget *target) {
    // With no registry or a null target, nothing is kept and the id is empty.
    if (!registry_ || !target) return std::string();
    receivers_.push_back(target);
    return registry_->Register(tag, target);
}

void SessionServices::removeReceiver(DispatchTarget *target) {
    // Only the first copy is dropped from receivers_, but every registry entry of the target is
    // removed.
    auto it = std::find(receivers_.begin(), receivers_.end(), target);
    if (it == receivers_.end()) return;
    receivers_.erase(it);
    if (registry_) registry_->UnregisterAll(target);
}

namespace {
std::vector<SessionHook> &hooks() {
    // Because the list is a function-local static, it is built on first use, so hooks registered
    // during static initialisation still find it ready.
    static std::vector<SessionHook> list;
    return list;
}
} // namespace

bool registerSessionHook(SessionHook hook) {
    hooks().push_back(std::move(hook));
    return true;
}

void runSessionStartHooks(MainService &main, SessionServices &session) {
    // Hooks run in registration order; a hook without a start or end function is skipped for that
    // phase.
    for (const SessionHook &h : hooks())
        if (h.start) h.start(main, session);
}

void runSessionEndHooks(MainService &main, SessionServices &session) {
    for (const SessionHook &h : hooks())
        if (h.end) h.end(main, session);
}
