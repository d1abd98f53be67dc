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
#include "bench_qml_scene.h"

#include <QQmlExtensionPlugin>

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

void BM_NoticesPageCreate(benchmark::State &state)
{
	benchSceneCreate(state, kScene, "notices", noticeList(0));
}
BENCHMARK(BM_NoticesPageCreate)->Unit(benchmark::kMillisecond);

void BM_NoticesPageChanged(benchmark::State &state)
{
	benchSceneChanged(state, kScene, "notices", noticeList(0), noticeList(1), noticeList(2));
}
BENCHMARK(BM_NoticesPageChanged)->Unit(benchmark::kMillisecond);

}
