/**
 * @file TintedSvgProvider.h  Monochrome SVG pictures drawn in one colour
 *
 * Image provider "tinted": the id "<colour>/<resource path>" (the colour as
 * hexadecimal digits without "#", rrggbb or aarrggbb; the path of a
 * resource below ":/") renders the SVG at the requested size and paints every
 * opaque pixel in the colour, keeping its alpha. Works on every scene graph
 * back end, the software one included, since no shader is involved.
 *
 * Called by the QML engine on the GUI thread (synchronous provider).
 */
#pragma once

#include <QQuickImageProvider>

class TintedSvgProvider : public QQuickImageProvider
{
public:
	TintedSvgProvider();

	QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

	/** @return The SVG @p svg rendered in a @p side x @p side square, tinted with @p color */
	static QImage render(const QByteArray &svg, const QSize &size, const QColor &color);
};
