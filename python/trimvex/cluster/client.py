"""The Dask client a run works through: a running scheduler's, reached within a time limit, or a
local cluster's that the run starts and stops."""
from __future__ import annotations

import os
from typing import Any, Optional, Tuple


class SchedulerError(Exception):
    """The scheduler cannot be reached in time, or its address is malformed."""


def probe_scheduler(address: str, timeout: float) -> None:
    """Raises SchedulerError unless a Dask scheduler answers at address within timeout seconds.
    A Client that cannot connect leaves a noisy object behind; a plain connection does not."""
    import asyncio
    import concurrent.futures

    from distributed.comm import connect

    async def reach():
        comm = await connect(address, timeout=timeout)
        await comm.close()

    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        try:
            pool.submit(asyncio.run, reach()).result()
        except ValueError as e:
            raise SchedulerError("the scheduler address %r is malformed: %s" % (address, e)) from None
        except (OSError, asyncio.TimeoutError) as e:
            raise SchedulerError("cannot reach the scheduler at %s within %g s: %s" % (address, timeout, e)) from None


def start_client(scheduler: Optional[str], local_workers: Optional[int], threads_per_worker: int,
                 connect_timeout: float) -> Tuple[Any, Any]:
    """(client, the local cluster it runs on or None): the scheduler's when an address is given,
    else a new local cluster's of local_workers processes (default: one per core)."""
    import logging

    from dask.distributed import Client, LocalCluster

    if scheduler:
        probe_scheduler(scheduler, connect_timeout)
        try:
            return Client(scheduler, timeout=connect_timeout), None
        except (OSError, ValueError) as e:
            raise SchedulerError("cannot use the scheduler at %s: %s" % (scheduler, e)) from None
    workers = local_workers or os.cpu_count() or 1
    cluster = LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster), cluster
