/**
 * @file TintedSvgProvider.cpp  Monochrome SVG pictures drawn in one colour
 */
#include "TintedSvgProvider.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {

enum { DEFAULT_SIDE = 48 };

}

TintedSvgProvider::TintedSvgProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage TintedSvgProvider::render(const QByteArray &svg, const QSize &size, const QColor &color)
{
	QImage img(size, QImage::Format_ARGB32_Premultiplied);
	img.fill(Qt::transparent);
	QSvgRenderer renderer(svg);
	if (!renderer.isValid())
		return img;
	QPainter p(&img);
	p.setRenderHint(QPainter::Antialiasing);
	renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
	/* Keep the artwork's alpha, replace its colour. */
	p.setCompositionMode(QPainter::CompositionMode_SourceIn);
	p.fillRect(img.rect(), color);
	p.end();
	return img;
}

QImage TintedSvgProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
	const qsizetype slash = id.indexOf(QLatin1Char('/'));
	QColor color;
	QString path;
	if (slash > 0) {
		color = QColor(QLatin1Char('#') + id.left(slash));
		path = id.mid(slash + 1);
	}
	QByteArray svg;
	/* Only resources: a picture id never reaches the file system. */
	if (!path.isEmpty() && !path.contains(QLatin1String(".."))) {
		QFile f(QLatin1Char(':') + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
		if (f.open(QIODevice::ReadOnly))
			svg = f.readAll();
	}
	QSize want = requestedSize;
	if (want.width() <= 0 && want.height() <= 0)
		want = QSize(DEFAULT_SIDE, DEFAULT_SIDE);
	else if (want.width() <= 0)
		want.setWidth(want.height());
	else if (want.height() <= 0)
		want.setHeight(want.width());
	if (size)
		*size = want;
	return render(svg, want, color.isValid() ? color : QColor(Qt::black));
}
