// Running an operation inside the transaction of an object, reference or set: when that
// transaction is not the database's current one, it is made the calling thread's current
// transaction for the scope (possible under transaction behaviour 2 only) and the previous one is
// put back when the scope ends, on every path.
#pragma once

class OdBase;
class OdTransaction;

class OdTransactionScope {
public:
    // transaction: the operation's transaction; base: the database it works on (null: compare
    // with the thread's current transaction). A null transaction is entered only when
    // evenWithoutTransaction is set.
    OdTransactionScope(OdTransaction* transaction, const OdBase* base,
                       bool evenWithoutTransaction = false);
    ~OdTransactionScope();

    // 0, or -4007 when the transaction could not be made current.
    int Result() const { return result; }
    // Puts the previous transaction back now (the destructor then does nothing).
    void Restore();

    OdTransactionScope(const OdTransactionScope&) = delete;
    OdTransactionScope& operator=(const OdTransactionScope&) = delete;

private:
    OdTransaction* previous = nullptr;
    bool switched = false;
    int result = 0;
};

// The database's current transaction, or the thread's when there is no database.
OdTransaction* OdCurrentTransactionOf(const OdBase* base);
