// The order warning (委託警示) the order entry shows before it sends an order that looks wrong:
// the warning in red and its details, "返回" or "下單". Going on is logged as
// "委託警示確認下單: " + the details.
#pragma once

#include <string>

class QWidget;
class WindowContext;

// Shows the warning (code page 950 texts) through the context's dialog service; true when the
// dealer chose "下單".
bool ConfirmOrderWarning(WindowContext &ctx, const std::string &warning, const std::string &details,
                         QWidget *parent = nullptr);
