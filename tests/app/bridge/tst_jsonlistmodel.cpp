/**
 * @file tst_jsonlistmodel.cpp  JsonListModel: replacing rows, merging, look-ups
 */
#include "bridge/JsonListModel.h"
#include "qt_tests.h"

#include <QAbstractItemModelTester>
#include <QtTest>

namespace {

QJsonObject row(const QString &id, int v = 0)
{
	return {{QStringLiteral("id"), id}, {QStringLiteral("v"), v}};
}

QList<QJsonObject> rows(const QString &ids)
{
	QList<QJsonObject> out;
	for (const QString &id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
		out.append(row(id.section(QLatin1Char('='), 0, 0), id.section(QLatin1Char('='), 1, 1).toInt()));
	return out;
}

/* Records the model's change signals as short words: "-1..2", "+0..0", "d3", "count". */
struct Recorder
{
	QStringList log;
	explicit Recorder(JsonListModel &m)
	{
		QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int a, int b) {
			log << QStringLiteral("-%1..%2").arg(a).arg(b);
		});
		QObject::connect(&m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int a, int b) {
			log << QStringLiteral("+%1..%2").arg(a).arg(b);
		});
		QObject::connect(&m, &QAbstractItemModel::dataChanged,
				 [this](const QModelIndex &a, const QModelIndex &b, const QList<int> &roles) {
					 QVERIFY(roles.isEmpty());
					 QCOMPARE(a.row(), b.row());
					 log << QStringLiteral("d%1").arg(a.row());
				 });
		QObject::connect(&m, &JsonListModel::countChanged, [this] { log << QStringLiteral("count"); });
	}
};

}

class TstJsonListModel : public QObject
{
	Q_OBJECT

private slots:
	void setItemsKeepsCommonEnds_data()
	{
		QTest::addColumn<QString>("before");
		QTest::addColumn<QString>("after");
		QTest::addColumn<QString>("expected");

		QTest::newRow("same list twice") << "A,B,C" << "A,B,C" << "";
		QTest::newRow("one row prepended") << "A,B,C" << "N,A,B,C" << "+0..0 count";
		QTest::newRow("one row appended") << "A,B" << "A,B,N" << "+2..2 count";
		QTest::newRow("last row removed") << "A,B,C" << "A,B" << "-2..2 count";
		QTest::newRow("middle row removed") << "A,B,C" << "A,C" << "-1..1 count";
		QTest::newRow("two rows swapped") << "A,B" << "B,A" << "-0..1 +0..1";
		QTest::newRow("middle row changed") << "A,B=1,C" << "A,B=2,C" << "d1";
		QTest::newRow("emptied") << "A,B,C" << "" << "-0..2 count";
		QTest::newRow("empty to empty") << "" << "" << "";
		QTest::newRow("filled from empty") << "" << "A,B" << "+0..1 count";
		QTest::newRow("full replacement") << "A,B" << "X,Y,Z" << "-0..1 +0..2 count";
		QTest::newRow("replacement, same count") << "A,B" << "X,Y" << "-0..1 +0..1";
		QTest::newRow("prepended and changed") << "A=1,B" << "N,A=2,B" << "+0..0 d1 count";
	}

	void setItemsKeepsCommonEnds()
	{
		QFETCH(QString, before);
		QFETCH(QString, after);
		QFETCH(QString, expected);

		JsonListModel m(QStringLiteral("id"), {QStringLiteral("id"), QStringLiteral("v")});
		QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
		m.setItems(rows(before));
		Recorder rec(m);
		m.setItems(rows(after));

		QCOMPARE(rec.log.join(QLatin1Char(' ')), expected);
		QCOMPARE(m.rows(), rows(after));
		QCOMPARE(m.count(), rows(after).size());
	}

	void rolesAndItems()
	{
		JsonListModel m(QStringLiteral("call"), {QStringLiteral("call"), QStringLiteral("peer"), QStringLiteral("meta")});
		QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
		m.setItems(QList<QJsonObject>{{{QStringLiteral("call"), QStringLiteral("c1")},
					       {QStringLiteral("peer"), QStringLiteral("sip:1@x")},
					       {QStringLiteral("meta"), QJsonObject{{QStringLiteral("k"), 1}}},
					       {QStringLiteral("hidden"), true}}});

		const QHash<int, QByteArray> names = m.roleNames();
		QCOMPARE(names.value(257), QByteArray("call"));
		QCOMPARE(names.value(259), QByteArray("meta"));
		QCOMPARE(names.size(), 3);

		const QModelIndex i = m.index(0);
		QCOMPARE(m.data(i, 258).toString(), QStringLiteral("sip:1@x"));
		QCOMPARE(m.data(i, 259).toMap().value(QStringLiteral("k")).toInt(), 1);
		QVERIFY(!m.data(i, 256).isValid());
		QVERIFY(!m.data(i, 260).isValid());
		QVERIFY(!m.data(m.index(1), 257).isValid());
		QCOMPARE(m.rowCount(i), 0);

		QCOMPARE(m.item(0).value(QStringLiteral("hidden")).toBool(), true);
		QVERIFY(m.item(-1).isEmpty());
		QVERIFY(m.item(m.count()).isEmpty());
	}

	void upsertInsertsOrMerges()
	{
		JsonListModel m(QStringLiteral("id"), {QStringLiteral("id"), QStringLiteral("a"), QStringLiteral("b")});
		QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
		Recorder rec(m);

		QCOMPARE(m.upsert({{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}}), 0);
		QCOMPARE(m.upsert({{QStringLiteral("id"), QStringLiteral("y")}}, false), 1);
		QCOMPARE(m.upsert({{QStringLiteral("id"), QStringLiteral("z")}}, true), 0);
		QCOMPARE(m.upsert({{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("a"), 5}}), 1);
		/* Unchanged content still announces the row. */
		QCOMPARE(m.upsert({{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("a"), 5}}), 1);
		QCOMPARE(m.upsert({{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("b"), QJsonValue::Null}}), 1);

		QCOMPARE(rec.log.join(QLatin1Char(' ')), QStringLiteral("+0..0 count +1..1 count +0..0 count d1 d1 d1"));
		const QJsonObject x = m.objectById(QStringLiteral("x"));
		QCOMPARE(x.value(QStringLiteral("a")).toInt(), 5);
		QVERIFY(x.value(QStringLiteral("b")).isNull());
		QCOMPARE(m.indexOfId(QStringLiteral("y")), 2);
		QCOMPARE(m.indexOfId(QStringLiteral("nope")), -1);
		QVERIFY(m.objectById(QStringLiteral("nope")).isEmpty());
	}

	void removeById()
	{
		JsonListModel m(QStringLiteral("id"), {QStringLiteral("id")});
		QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
		m.setItems(rows(QStringLiteral("A,B,C")));
		Recorder rec(m);
		QVERIFY(!m.removeById(QStringLiteral("Q")));
		QVERIFY(rec.log.isEmpty());
		QVERIFY(m.removeById(QStringLiteral("B")));
		QCOMPARE(rec.log.join(QLatin1Char(' ')), QStringLiteral("-1..1 count"));
		QCOMPARE(m.rows(), rows(QStringLiteral("A,C")));
	}

	void numericIdsReadAsEmptyText()
	{
		JsonListModel m(QStringLiteral("id"), {QStringLiteral("id")});
		m.setItems(QList<QJsonObject>{{{QStringLiteral("id"), 7}}});
		QCOMPARE(m.indexOfId(QStringLiteral("7")), -1);
		QCOMPARE(m.indexOfId(QString()), 0);
	}
};

QTTESTS_GUILESS_MAIN(TstJsonListModel)
#include "tst_jsonlistmodel.moc"
