#pragma once
// The worker of the one-click sync: the seven stages over the engine table,
// one after the other whatever the earlier ones returned, and what the window
// must show queued through a sink. No widgets, so the tests and the benchmark
// run it as the window does.

#include "app/engines.h"
#include "app/erp_table.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmora::app {

// The window updates of a sync, in the order the worker makes them: the
// conversion table, the progress range, progress, the table again, marquee,
// the summary label. The window queues each onto the GUI thread; a part
// left unset shows nothing (the tests and the benchmark want the report only).
struct SyncSink {
    std::function<void(std::vector<erpRow>)> orders = [](std::vector<erpRow>) {};
    // Out of marquee, range 0 to total, position 0.
    std::function<void(int total)> range = [](int) {};
    std::function<void(int value, const QString& status)> progress = [](int, const QString&) {};
    std::function<void()> marquee = [] {};
    std::function<void(const erpsync::OrderSummary&)> summary = [](const erpsync::OrderSummary&) {};
};

// What the final dialog reports.
struct SyncReport {
    QString baseLine;
    QString staffLine;
    QString orderLine;
    QString fillLine;
    QString pinLine;
    QString flowLine;
    QString extraLine;
    QStringList fails;  // in the order they arose
    int imported = 0;
    int fixed = 0;
    int unchanged = 0;
    int failedOrders = 0;
    bool stopped = false;
    std::optional<erpsync::OrderSummary> summary;
};

// Runs every stage with its own copy of `opts`; the two order batches get
// StatusOnly and `stopRequested` as ShouldStop on theirs. Logs the end line
// and returns the report; busy and the dialog are the caller's.
SyncReport runOneClickSync(const Engines& engines, const erpsync::SyncOptions& opts,
                           const std::function<bool()>& stopRequested, const erpsync::Logf& logf,
                           const SyncSink& sink);

// The final dialog and the status bar text after it.
struct SyncOutcome {
    bool warning = false;  // else an information box
    QString text;
    QString status;
};
SyncOutcome syncOutcome(const QString& storeName, const SyncReport& report);

}  // namespace velmora::app
