/*
 * Writes each signal the view model emits as text such as "camera_sleep_changed(true)", in
 * emission order. The constructor connects the signals and qt_metacall receives them, with the
 * index in `signals_` linking the two.
 */
#include "view_model_fixture.h"

namespace vm_test {

namespace {

// Enums are handled before the QString conversion so that they show as numbers, such as 3. Types
// with no text form show only their type name.
QString argument_text(const QMetaType &type, const void *data) {
  const QVariant value(type, data);
  if (type.id() == QMetaType::Bool) return value.toBool() ? "true" : "false";
  if (type.id() == QMetaType::Float || type.id() == QMetaType::Double) return QString::number(value.toDouble());
  if (type.flags() & QMetaType::IsEnumeration) return QString::number(value.toInt());
  if (value.canConvert<QString>()) return value.toString();
  return QString::fromLatin1(type.name());
}

}  // namespace

// Each signal is connected to a slot number past QObject's own methods, which qt_metacall below
// turns back into the signal it stands for (as QSignalSpy does).
signal_log::signal_log(camera_view_model &model) {
  const QMetaObject *meta = model.metaObject();
  // Starting at methodOffset leaves out inherited signals such as destroyed().
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.methodType() != QMetaMethod::Signal) continue;
    // The size is taken before the append below, so the slot number matches the index the signal
    // is about to get.
    QMetaObject::connect(&model, i, this, QObject::staticMetaObject.methodCount() + signals_.size(),
                         Qt::DirectConnection);
    signals_ << method;
  }
}

int signal_log::qt_metacall(QMetaObject::Call call, int id, void **args) {
  // QObject takes off its own method count, leaving an index into `signals_`, or a negative number
  // when the call was its own.
  id = QObject::qt_metacall(call, id, args);
  if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
  if (id < signals_.size()) {
    const QMetaMethod &method = signals_.at(id);
    QStringList texts;
    // args[0] is reserved for the return value, so parameters start at 1.
    for (int i = 0; i < method.parameterCount(); ++i) texts << argument_text(method.parameterMetaType(i), args[i + 1]);
    entries << QString::fromLatin1(method.name()) + "(" + texts.join(',') + ")";
  }
  return -1;
}

}  // namespace vm_test
