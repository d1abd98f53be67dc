/**
 * @file bench_qml_scene.h  A page of the OrKiv module in an offscreen window
 * over a stand-in bridge, and the two measures the page benchmarks take:
 * building the page, and the page taking a new value of one of the stand-in
 * bridge's properties.
 */
#pragma once

#include "bench_qt_app.h"

#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

/* The scene's root item has `property alias core` to its stand-in bridge;
 * `prop` names the bridge property each run sets. */
struct QmlScene
{
	QQmlEngine engine;
	QQuickWindow window;
	std::unique_ptr<QObject> root;
	const char *source;
	const char *prop;

	QmlScene(const char *sceneSource, const char *coreProperty) : source(sceneSource), prop(coreProperty)
	{
		engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
		window.resize(1000, 700);
	}

	QObject *core() const { return root->property("core").value<QObject *>(); }

	/** Build the scene with the bridge property set before the page completes. */
	bool create(const QVariant &value)
	{
		QQmlComponent c(&engine);
		c.setData(source, QUrl::fromLocalFile(QStringLiteral("/bench/Scene.qml")));
		QObject *obj = c.beginCreate(engine.rootContext());
		if (!obj) {
			qWarning("%s", qPrintable(c.errorString()));
			return false;
		}
		obj->property("core").value<QObject *>()->setProperty(prop, value);
		c.completeCreate();
		root.reset(obj);
		qobject_cast<QQuickItem *>(obj)->setParentItem(window.contentItem());
		QCoreApplication::processEvents();
		return true;
	}
};

/** Build the whole scene once per iteration. */
inline void benchSceneCreate(benchmark::State &state, const char *source, const char *prop, const QVariant &value)
{
	benchApp();
	QmlScene scene(source, prop);
	for (auto _ : state) {
		if (!scene.create(value)) {
			state.SkipWithError("the scene did not load");
			return;
		}
		scene.root.reset();
	}
}

/** Build the scene on @p first, then give the bridge @p a and @p b in turn. */
inline void benchSceneChanged(benchmark::State &state, const char *source, const char *prop, const QVariant &first,
			      const QVariant &a, const QVariant &b)
{
	benchApp();
	QmlScene scene(source, prop);
	if (!scene.create(first)) {
		state.SkipWithError("the scene did not load");
		return;
	}
	QObject *core = scene.core();
	const QVariant values[] = {a, b};
	int round = 0;
	for (auto _ : state) {
		core->setProperty(prop, values[round++ % 2]);
		QCoreApplication::processEvents();
	}
}
