#include "app/erp_table.h"

#include "core/text.h"

#include <algorithm>
#include <array>

namespace velmora::app {

namespace {

int rank(const erpsync::LegacyOrderInfo& o) {
    if (o.IsReturn) return 2;
    return o.Exists ? 1 : 0;
}

const std::array<QString, 4> kTitles{QStringLiteral("订单号"), QStringLiteral("下单时间"),
                                     QStringLiteral("类型"), QStringLiteral("转换结果")};

}  // namespace

std::vector<erpRow> buildErpRows(const std::vector<erpsync::LegacyOrderInfo>& orders) {
    std::vector<erpRow> rows;
    rows.reserve(orders.size());
    for (const erpsync::LegacyOrderInfo& o : orders) rows.push_back({o});
    std::stable_sort(rows.begin(), rows.end(), [](const erpRow& a, const erpRow& b) {
        const int ra = rank(a.Order);
        const int rb = rank(b.Order);
        if (ra != rb) return ra < rb;
        return core::lessByBytes(b.Order.CreateTime, a.Order.CreateTime);
    });
    return rows;
}

erpTableModel::erpTableModel(std::vector<erpRow> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {}

int erpTableModel::RowCount() const {
    return static_cast<int>(rows_.size());
}

QString erpTableModel::Value(int row, int column) const {
    if (row < 0 || row >= RowCount()) return {};
    const erpsync::LegacyOrderInfo& o = rows_[static_cast<size_t>(row)].Order;
    switch (column) {
        case 0:
            return o.OrderNo;
        case 1:
            return o.CreateTime;
        case 2:
            return o.IsReturn ? QStringLiteral("退货") : QStringLiteral("正常");
        case 3:
            if (o.IsReturn) return QStringLiteral("不导入");
            return o.Exists ? QStringLiteral("已转换") : QStringLiteral("未导入");
        default:
            return {};
    }
}

int erpTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int erpTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kTitles.size());
}

QVariant erpTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Value(index.row(), index.column());
}

QVariant erpTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(kTitles.size())) {
        return {};
    }
    return kTitles[static_cast<size_t>(section)];
}

}  // namespace velmora::app
