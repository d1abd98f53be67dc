/**
 * @file drag_source.cpp  A small window of its own that drags files: a
 * mouse press on it starts a drag carrying the files given as arguments,
 * as a file manager does. Prints "dropped <action>" or "cancelled" when the
 * button is released, and keeps running: the target reads the files from
 * this program after the release, so it must stay until the test stops it.
 *
 * Usage: orkiv-drag-source FILE...
 */
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QUrl>

#include <cstdio>

namespace {

class DragSource : public QRasterWindow
{
public:
	explicit DragSource(QList<QUrl> urls) : m_urls(std::move(urls)) {}

protected:
	void paintEvent(QPaintEvent *) override
	{
		QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan);
	}

	void mousePressEvent(QMouseEvent *) override
	{
		auto *drag = new QDrag(this);
		auto *mime = new QMimeData;
		mime->setUrls(m_urls);
		drag->setMimeData(mime);
		const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
		std::printf(action == Qt::IgnoreAction ? "cancelled\n" : "dropped %d\n", int(action));
		std::fflush(stdout);
	}

private:
	QList<QUrl> m_urls;
};

}

int main(int argc, char **argv)
{
	QGuiApplication app(argc, argv);
	QList<QUrl> urls;
	for (const QString &arg : app.arguments().mid(1))
		urls.append(QUrl::fromLocalFile(arg));
	DragSource w(urls);
	w.setTitle(QStringLiteral("Drag source"));
	w.resize(120, 120);
	w.show();
	return app.exec();
}
