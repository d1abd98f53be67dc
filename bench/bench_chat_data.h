/**
 * @file bench_chat_data.h  The conversations of the messages benchmarks:
 * 2,000 contacts, 1,000 chats and 1,000 text conversations the contacts
 * name, handed to a started bridge.
 */
#pragma once

#include "bridge/CoreBridge.h"
#include "fakecore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "bench_qt_app.h"

/** @return A bridge over the stand-in core holding the benchmark's conversations */
inline std::unique_ptr<CoreBridge> benchChatBridge()
{
	static const char *const names[] = {"Élise", "Marc", "Chloé", "Ana", "Pierre",
					    "Zoë", "Wei", "Omar", "Lucie", "John"};
	benchApp();
	fakecore::reset();
	fakecore::setAnnounceReady(false);
	auto b = std::make_unique<CoreBridge>();
	b->startCore();
	for (int i = 0; i < 5; i++) {
		fakecore::drain();
		QCoreApplication::processEvents();
	}
	QList<QJsonObject> contacts;
	for (int i = 0; i < 2000; i++)
		contacts.append({{QStringLiteral("id"), QStringLiteral("k%1").arg(i)},
				 {QStringLiteral("name"), QStringLiteral("%1 %2").arg(QString::fromUtf8(names[i % 10])).arg(i)},
				 {QStringLiteral("number"), QStringLiteral("1514%1").arg(5000000 + i)}});
	b->setContactRows(contacts, {});

	QJsonArray chats;
	for (int i = 0; i < 1000; i++)
		chats.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("c%1").arg(i)},
					 {QStringLiteral("kind"), QStringLiteral("direct")},
					 {QStringLiteral("peer"), QStringLiteral("ext:co/%1").arg(1000 + i)},
					 {QStringLiteral("last_at"), 1700000000 + (i * 7) % 5000},
					 {QStringLiteral("unread"), i % 3},
					 {QStringLiteral("last"), QJsonObject{{QStringLiteral("body"), QStringLiteral("hello")}}}});
	b->applyChatList({{QStringLiteral("me"), QStringLiteral("ext:co/100")}, {QStringLiteral("conversations"), chats}});

	QJsonArray texts;
	for (int i = 0; i < 1000; i++)
		texts.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("sms:15145550000/1514%1").arg(5000000 + i * 2)},
					 {QStringLiteral("did"), QStringLiteral("15145550000")},
					 {QStringLiteral("remote"), QStringLiteral("1514%1").arg(5000000 + i * 2)},
					 {QStringLiteral("last_at"), 1700000000 + (i * 11) % 5000},
					 {QStringLiteral("unread"), i % 2},
					 {QStringLiteral("last"), QJsonObject{{QStringLiteral("body"), QStringLiteral("see you")}}}});
	b->applySmsList({{QStringLiteral("conversations"), texts}});
	return b;
}
