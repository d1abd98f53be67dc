// links: orkiv_app orkiv_qmlplugin
/**
 * @file bench_notices_page.cpp  The notices page over 200 notices of 20 posts each
 *
 * Builds the notices page in an offscreen window over a stand-in bridge and
 * measures (1) creating the page with 200 notices of 20 posts (the list's
 * rows in view, the open notice's whole thread) and (2) the page taking a
 * new list of the same size, as after a fetch: titles, unread marks and the
 * open thread worked out again.
 */
#include "bench_qt_app.h"

#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

const char kScene[] = R"(
import QtQuick
import OrKiv

Item {
    width: 1000
    height: 700

    property alias core: core
    property alias page: page

    QtObject {
        id: core

        signal noticeAnswered(string id, bool ok)

        property var notices: []
        property string language: "en"

        function nowMs() { return 1765713600000 }
        function noticeText(v) { return typeof v === "string" ? v : (v && (v.en || v.fr)) || "" }
        function readNotice(id, seq) { }
        function probing() { return false }
        function probe(name, map) { }
    }

    QtObject {
        id: diag
        property string noticeLogsSending: ""
    }

    NoticesPage {
        id: page

        anchors.fill: parent
        core: core
        diag: diag
        shown: true
    }
}
)";

QVariantList noticeList(int round)
{
	static const char *const kinds[] = {"incident", "maintenance", "info", "line"};
	QVariantList list;
	for (int n = 0; n < 200; ++n) {
		QVariantList posts;
		for (int p = 1; p <= 20; ++p) {
			const bool orvane = p % 3 != 0;
			posts.append(QVariantMap{{"seq", p},
						 {"from", orvane ? "orvane" : "me"},
						 {"text", QStringLiteral("Post %1 of notice %2, round %3: the work goes on "
									 "through the night and the lines stay up.")
								  .arg(p)
								  .arg(n)
								  .arg(round)},
						 {"at", 1765700000 + n * 60 + p}});
		}
		list.append(QVariantMap{{"id", QStringLiteral("n%1").arg(n)},
					{"kind", kinds[n % 4]},
					{"status", n % 5 == 0 ? "closed" : "open"},
					{"title", n % 2 ? QVariant(QVariantMap{{"en", QStringLiteral("Notice %1").arg(n)}})
							: QVariant()},
					{"read_seq", (n + round) % 20},
					{"created_at", 1765700000 + n * 60},
					{"starts_at", n % 4 == 1 ? 1765800000 : 0},
					{"logs", n % 7 == 0 ? "asked" : ""},
					{"replies", n % 2 == 0},
					{"posts", posts}});
	}
	return list;
}

struct Scene
{
	QQmlEngine engine;
	QQuickWindow window;
	std::unique_ptr<QObject> root;

	Scene()
	{
		engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
		window.resize(1000, 700);
	}

	bool create(const QVariantList &notices)
	{
		QQmlComponent c(&engine);
		c.setData(kScene, QUrl::fromLocalFile(QStringLiteral("/bench/Scene.qml")));
		QObject *obj = c.beginCreate(engine.rootContext());
		if (!obj) {
			qWarning("%s", qPrintable(c.errorString()));
			return false;
		}
		obj->property("core").value<QObject *>()->setProperty("notices", notices);
		c.completeCreate();
		root.reset(obj);
		auto *item = qobject_cast<QQuickItem *>(obj);
		item->setParentItem(window.contentItem());
		QCoreApplication::processEvents();
		return true;
	}
};

void BM_NoticesPageCreate(benchmark::State &state)
{
	benchApp();
	Scene scene;
	const QVariantList list = noticeList(0);
	for (auto _ : state) {
		if (!scene.create(list)) {
			state.SkipWithError("the scene did not load");
			return;
		}
		scene.root.reset();
	}
}
BENCHMARK(BM_NoticesPageCreate)->Unit(benchmark::kMillisecond);

void BM_NoticesPageChanged(benchmark::State &state)
{
	benchApp();
	Scene scene;
	if (!scene.create(noticeList(0))) {
		state.SkipWithError("the scene did not load");
		return;
	}
	QObject *core = scene.root->property("core").value<QObject *>();
	const QVariantList lists[] = {noticeList(1), noticeList(2)};
	int round = 0;
	for (auto _ : state) {
		core->setProperty("notices", lists[round++ % 2]);
		QCoreApplication::processEvents();
	}
}
BENCHMARK(BM_NoticesPageChanged)->Unit(benchmark::kMillisecond);

}
