/*
 * Keeps a single process-wide book pointer; setMarketBook swaps it in and returns the previous
 * one.
 */
#include "orders/bookaccess.h"

namespace {
MarketBookOps *current = nullptr;
}

MarketBookOps *marketBook() {
    return current;
}

MarketBookOps *setMarketBook(MarketBookOps *book) {
    MarketBookOps *before = current;
    current = book;
    return before;
}
