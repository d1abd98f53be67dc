/**
 * @file JsonListModel.h  List model of JSON rows handed to QML
 */
#pragma once

#include <QAbstractListModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

/**
 * Rows are JSON objects named by the text value of one member, the id key.
 * Role 257 + i exposes member roles[i] to QML delegates; a row may carry
 * further members, which QML reaches through item().
 *
 * GUI thread only, like every model QML reads.
 */
class JsonListModel : public QAbstractListModel
{
	Q_OBJECT
	Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
	enum { FirstRole = Qt::UserRole + 1 };

	JsonListModel(const QString &idKey, const QStringList &roles, QObject *parent = nullptr);

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;
	QHash<int, QByteArray> roleNames() const override;

	int count() const { return int(m_rows.size()); }
	const QString &idKey() const { return m_idKey; }
	const QList<QJsonObject> &rows() const { return m_rows; }

	/** Replace all rows, keeping the rows of the common prefix and suffix (by id). */
	void setItems(const QList<QJsonObject> &rows);
	/** How a list of rows differs from another: the rows kept in place at the
	 *  start and at the end (same ids), and which of those kept rows changed. */
	struct Splice
	{
		qsizetype prefix = 0;
		qsizetype suffix = 0;
		QList<qsizetype> changed; /* indexes in the new list */
	};
	/** @return How @p rows differs from @p old (any thread: it reads only its arguments) */
	static Splice spliceOf(const QList<QJsonObject> &old, const QList<QJsonObject> &rows, const QString &idKey);
	/** Replace the rows by @p rows, which differ from the rows held as @p splice says. */
	void setItems(const QList<QJsonObject> &rows, const Splice &splice);
	void setItems(const QJsonArray &rows);
	/**
	 * Insert @p row (at row 0 when @p atTop, else at the end) or merge its
	 * members into the row with the same id.
	 * @return The row number of the inserted or merged row
	 */
	int upsert(const QJsonObject &row, bool atTop = false);
	/** @return First row whose id reads as @p id, -1 when none */
	int indexOfId(const QString &id) const;
	/** @return Copy of the row with id @p id, an empty object when none */
	QJsonObject objectById(const QString &id) const;
	/** @return false when no row has id @p id */
	bool removeById(const QString &id);

	/** @return The row as a map, an empty map when @p row is out of range */
	Q_INVOKABLE QVariantMap item(int row) const;

signals:
	void countChanged();

private:
	QString m_idKey;
	QStringList m_roles;
	QList<QJsonObject> m_rows;
};
