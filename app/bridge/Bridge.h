/**
 * @file Bridge.h  Context object of the incoming-call popup helper process
 */
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

/** One call the helper was asked to show. */
struct PopupCall
{
	QString call;
	QString display;
	QString number;
	QString place;
	QString keys;
	QString mode;
};

class Bridge : public QObject
{
	Q_OBJECT
	Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed FINAL)
	Q_PROPERTY(QString display READ display WRITE setDisplay NOTIFY changed FINAL)
	Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY changed FINAL)
	Q_PROPERTY(QString place READ place WRITE setPlace NOTIFY changed FINAL)
	Q_PROPERTY(QString keysText READ keysText WRITE setKeysText NOTIFY changed FINAL)
	Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed FINAL)

public:
	explicit Bridge(QObject *parent = nullptr);

	/** Id of the call the helper shows. */
	void setCall(const QString &call) { m_call = call; }
	const QString &call() const { return m_call; }

	bool shown() const;
	QString display() const;
	QString number() const;
	QString place() const;
	QString keysText() const;
	QString mode() const;
	void setShown(bool value);
	void setDisplay(const QString &value);
	void setNumber(const QString &value);
	void setPlace(const QString &value);
	void setKeysText(const QString &value);
	void setMode(const QString &value);

	Q_INVOKABLE void answer();
	Q_INVOKABLE void decline();
	/** The desktop without its panels, in virtual-desktop coordinates. */
	Q_INVOKABLE QRect availableArea() const;

	/**
	 * Put a call on show, above the others (again when it already was).
	 */
	void present(const PopupCall &call);
	/**
	 * Take a call off; when it was the one on show, the call below it is
	 * shown, or the popup hides when none is left.
	 */
	void withdraw(const QString &call);

signals:
	void changed();

private:
	void writeLine(const QString &key);
	void showTop();
	void takeOffTop(const QString &key);

	bool m_shown = false;
	QString m_display;
	QString m_number;
	QString m_place;
	QString m_keysText;
	QString m_mode;
	QString m_call;
	/* The calls on show, the last one shown; older ones wait below it. */
	QList<PopupCall> m_stack;
};
