// Running an operation inside the transaction of an object, reference or set: when that
// transaction is not the database's current one, it is made the calling thread's current
// transaction for the scope (possible under transaction behaviour 2 only) and the previous one is
// put back when the scope ends, on every path.
#pragma once

class OdBase;
class OdTransaction;

// The database's current transaction, or the thread's when there is no database.
OdTransaction* OdCurrentTransactionOf(const OdBase* base);

class OdTransactionScope {
public:
    // transaction: the operation's transaction; base: the database it works on (null: compare
    // with the thread's current transaction). A null transaction is entered only when
    // evenWithoutTransaction is set.
    // In line: most scopes find their transaction current already and switch nothing (every
    // object's Forget and destruction make one).
    OdTransactionScope(OdTransaction* transaction, const OdBase* base,
                       bool evenWithoutTransaction = false) {
        if (!transaction && !evenWithoutTransaction) return;
        if (transaction == OdCurrentTransactionOf(base)) return;
        Switch(transaction);
    }
    ~OdTransactionScope() { Restore(); }

    // 0, or -4007 when the transaction could not be made current.
    int Result() const { return result; }
    // Puts the previous transaction back now (the destructor then does nothing).
    void Restore() {
        if (switched) SwitchBack();
    }

    OdTransactionScope(const OdTransactionScope&) = delete;
    OdTransactionScope& operator=(const OdTransactionScope&) = delete;

private:
    void Switch(OdTransaction* transaction);
    void SwitchBack();

    OdTransaction* previous = nullptr;
    bool switched = false;
    int result = 0;
};

