/**
 * @file PrivateFile.cpp  Files of the user's alone
 */
#include "PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool keepToOwner(const QString &path)
{
	if (path.isEmpty())
		return false;
	(void)QDir().mkpath(QFileInfo(path).absolutePath());
	const QByteArray name = QFile::encodeName(path);
	/* No O_TRUNC: an existing file keeps its content. O_NOFOLLOW: a link
	 * planted at the name is not followed to change another file's mode. */
	const int fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	const bool ok = ::fchmod(fd, 0600) == 0;
	::close(fd);
	return ok;
}
