/**
 * @file JsonListModel.cpp  List model of JSON rows handed to QML
 */
#include "JsonListModel.h"

// Holds the rows and reports each change to the views as narrowly as it can, so that delegates of
// untouched rows survive. A full replacement runs through spliceOf, which finds what both lists
// share at their ends, and then through the setItems that takes the splice and removes, inserts
// and refreshes the rest. upsert and removeById change single rows, found by a linear search on
// the id.
JsonListModel::JsonListModel(const QString &idKey, const QStringList &roles, QObject *parent)
	: QAbstractListModel(parent), m_idKey(idKey), m_roles(roles)
{
}

int JsonListModel::rowCount(const QModelIndex &parent) const
{
	// The list is flat: a valid parent is a row, and rows have no children.
	return parent.isValid() ? 0 : count();
}

QVariant JsonListModel::data(const QModelIndex &index, int role) const
{
	if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= count())
		return {};
	const int r = role - FirstRole;
	if (r < 0 || r >= m_roles.size())
		return {};
	const QJsonValue v = m_rows.at(index.row()).value(m_roles.at(r));
	if (v.isUndefined())
		return {};
	return v.toVariant();
}

QHash<int, QByteArray> JsonListModel::roleNames() const
{
	QHash<int, QByteArray> names;
	for (int i = 0; i < m_roles.size(); i++)
		names.insert(FirstRole + i, m_roles.at(i).toUtf8());
	return names;
}

void JsonListModel::setItems(const QJsonArray &rows)
{
	QList<QJsonObject> list;
	list.reserve(rows.size());
	for (const QJsonValue &v : rows)
		list.append(v.toObject());
	setItems(list);
}

void JsonListModel::setItems(const QList<QJsonObject> &rows)
{
	setItems(rows, spliceOf(m_rows, rows, m_idKey));
}

JsonListModel::Splice JsonListModel::spliceOf(const QList<QJsonObject> &old, const QList<QJsonObject> &rows,
					      const QString &idKey)
{
	const qsizetype n = rows.size();
	const qsizetype o = old.size();
	Splice sp;

	/* Rows with the same ids at both ends stay where they are, so their
	 * delegates survive the common refreshes (nothing changed, a row added
	 * at the top or the end, one row changed or removed). */
	qsizetype p = 0;
	while (p < n && p < o && old.at(p).value(idKey) == rows.at(p).value(idKey))
		p++;
	// Bounded by what the prefix left over, so no row counts twice. Old A B C against new A X B C
	// gives prefix 1 and suffix 2: only X is inserted.
	qsizetype s = 0;
	if (o - p > 0) {
		while (s < n - p && s < o - p && old.at(o - 1 - s).value(idKey) == rows.at(n - 1 - s).value(idKey))
			s++;
	}
	sp.prefix = p;
	sp.suffix = s;
	for (qsizetype k = 0; k < p; k++) {
		if (old.at(k) != rows.at(k))
			sp.changed.append(k);
	}
	for (qsizetype k = n - s; k < n; k++) {
		// Shifts a new index to the old list: with o = 3 and n = 4, new row 2 is old row 1.
		if (old.at(o - n + k) != rows.at(k))
			sp.changed.append(k);
	}
	return sp;
}

// The splice must have been computed against the rows held now, or the ranges announced to the
// views would not match them.
void JsonListModel::setItems(const QList<QJsonObject> &rows, const Splice &splice)
{
	const qsizetype n = rows.size();
	const qsizetype o = m_rows.size();
	const qsizetype p = splice.prefix;
	const qsizetype s = splice.suffix;

	if (o - s - p > 0) {
		beginRemoveRows(QModelIndex(), int(p), int(o - s - 1));
		m_rows.remove(p, o - s - p);
		endRemoveRows();
	}
	if (n - p - s > 0) {
		beginInsertRows(QModelIndex(), int(p), int(n - s - 1));
		m_rows.insert(p, n - p - s, QJsonObject());
		// Filled before endInsertRows, when views may start reading the new rows.
		for (qsizetype k = p; k < n - s; k++)
			m_rows[k] = rows.at(k);
		endInsertRows();
	}
	/* Every row is now the new list's own (rows kept in place included: an
	 * equal old copy is not kept alive beside the new one). */
	m_rows = rows;
	// Sent after the new list is in place, as the indexes count in it; the empty role list means
	// all roles.
	for (const qsizetype k : splice.changed) {
		const QModelIndex i = index(int(k));
		emit dataChanged(i, i, {});
	}
	if (o != n)
		emit countChanged();
}

int JsonListModel::upsert(const QJsonObject &row, bool atTop)
{
	const int i = indexOfId(row.value(m_idKey).toString());
	if (i < 0) {
		const int at = atTop ? 0 : count();
		beginInsertRows(QModelIndex(), at, at);
		m_rows.insert(at, row);
		endInsertRows();
		emit countChanged();
		return at;
	}
	// Members that the given row lacks keep their old values.
	QJsonObject merged = m_rows.at(i);
	for (auto it = row.begin(); it != row.end(); ++it)
		merged.insert(it.key(), it.value());
	m_rows[i] = merged;
	const QModelIndex mi = index(i);
	emit dataChanged(mi, mi, {});
	return i;
}

int JsonListModel::indexOfId(const QString &id) const
{
	for (int i = 0; i < count(); i++) {
		// An id that is missing or not a string reads as empty text here.
		if (m_rows.at(i).value(m_idKey).toString() == id)
			return i;
	}
	return -1;
}

QJsonObject JsonListModel::objectById(const QString &id) const
{
	const int i = indexOfId(id);
	return i < 0 ? QJsonObject() : m_rows.at(i);
}

bool JsonListModel::removeById(const QString &id)
{
	const int i = indexOfId(id);
	if (i < 0)
		return false;
	beginRemoveRows(QModelIndex(), i, i);
	m_rows.removeAt(i);
	endRemoveRows();
	emit countChanged();
	return true;
}

QVariantMap JsonListModel::item(int row) const
{
	if (row < 0 || row >= count())
		return {};
	return m_rows.at(row).toVariantMap();
}
