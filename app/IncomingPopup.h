/**
 * @file IncomingPopup.h  Controller of the X11 incoming-call popup helper
 */
#pragma once

#include <QObject>
#include <QString>

/* Lets QML show a call popup and close it by call id, and reports the user's choice through
   answered and declined, which carry a call id too. Bindings on available refresh only when
   availableChanged is emitted. */
class IncomingPopup : public QObject
{
	Q_OBJECT
	Q_PROPERTY(bool available READ available NOTIFY availableChanged FINAL)

public:
	explicit IncomingPopup(QObject *parent = nullptr);

	bool available() const;

	Q_INVOKABLE void show(const QString &call, const QString &display, const QString &number, const QString &place, const QString &keys, const QString &mode, const QString &lang, bool dark);
	Q_INVOKABLE void close(const QString &call);

signals:
	void answered(const QString &call);
	void declined(const QString &call);
	void availableChanged();

private:
	void notBuilt(const char *member) const;

	bool m_available = false;
};
