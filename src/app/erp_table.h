#pragma once
// The conversion table: every legacy order against the store, in the order
// the operator reads it (new orders first, then converted ones, then returns).
//
// A model is never changed after it is made; a refresh hands the table a new
// one, so a view never sees rows shift under a queued repaint.

#include "erpsync/common/options.h"

#include <QAbstractTableModel>

#include <vector>

namespace velmora::app {

struct erpRow {
    erpsync::LegacyOrderInfo Order;
};

// One row per order; a stable sort by kind (new, converted, return: a return
// order ranks last whatever Exists says), then CreateTime descending by its
// UTF-8 bytes. Rows equal in both keep the scan's order.
std::vector<erpRow> buildErpRows(const std::vector<erpsync::LegacyOrderInfo>& orders);

class erpTableModel : public QAbstractTableModel {
public:
    explicit erpTableModel(std::vector<erpRow> rows = {}, QObject* parent = nullptr);

    int RowCount() const;
    // The cell's text; a row or column outside the table gives "".
    QString Value(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    std::vector<erpRow> rows_;
};

}  // namespace velmora::app
