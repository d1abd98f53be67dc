/**
 * @file Bridge.h  Context object of the incoming-call popup helper process
 */
#pragma once

#include <QObject>
#include <QString>

/* Gives QML six writable properties describing one incoming call and two actions to answer or
   decline it. The properties share changed(), so an update to one makes bindings on the others
   read again too. The call id is not a property: C++ code sets it with setCall(), which emits
   nothing, and must do so before an action runs, because the action reports the id stored at that
   moment. */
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
	/* Returns a reference to the member, valid while this object lives. A later setCall() shows
	   through it, so copy the string to keep an earlier id. */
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

signals:
	void changed();

private:
	void notBuilt(const char *member) const;
	void writeLine(const QString &key);

	bool m_shown = false;
	QString m_display;
	QString m_number;
	QString m_place;
	QString m_keysText;
	QString m_mode;
	QString m_call;
};
